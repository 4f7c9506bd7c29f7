// The user texts of Volcano Engine failures: the status-code table, the texts of exchanges that
// got no answer, and the notice that a model was not activated in the provider's console.
#pragma once

#include <string>
#include <string_view>

#include "net/http_error.hpp"

namespace murmurpad::providers {

// The table text of an eight-character status code; for other codes
// "火山引擎API错误 [<code>]: <message>", with "。详细信息: <detail>" when the body is a JSON object
// with a string `detail`.
std::string volcano_status_error_message(std::string_view code, std::string_view message,
                                         std::string_view body);

// A failed exchange in the interface language: the time-out text, the connection text, or the
// general network text with the client's description in place of "{details}".
std::string describe_request_error(const net::HttpError& error);

// Logs the notice at error level; shows it as a desktop notification when a running application
// can show one (`with_app`), else logs at warning level that it was not sent. English texts,
// Chinese for the interface languages "zh-Hans" and "zh-Hant".
void notify_volcano_model_not_activated(bool with_app, std::string_view model,
                                        std::string_view version);

}  // namespace murmurpad::providers
