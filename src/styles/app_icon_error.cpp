/*
 * Renders an icon error as one line: a prefix picked by its kind, then its own text.
 */
#include "styles/app_icon_error.hpp"

namespace murmurpad::styles {

std::string AppIconError::display() const {
  switch (kind) {
    case Kind::Io: return "IO error: " + text;
    case Kind::Image: return "Image processing error: " + text;
    case Kind::AppNotFound: return "Application not found: " + text;
    case Kind::IconExtraction: return "Icon extraction failed: " + text;
    case Kind::Json: return "JSON error: " + text;
  }
  // Only a kind outside the enumerators gets here.
  return text;
}

}  // namespace murmurpad::styles
