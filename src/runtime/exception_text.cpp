/*
 * Rethrows the stored exception to learn its type, since an exception_ptr cannot be inspected
 * directly, and takes the text from the first matching handler.
 */
#include "runtime/exception_text.hpp"

namespace murmurpad::runtime {

std::string exception_text(std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined, so it is answered here.
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? text : "unknown exception";
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace murmurpad::runtime
