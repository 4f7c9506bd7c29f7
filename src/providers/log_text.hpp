// The log and message texts of the HTTP layer, under the names the provider clients use.
#pragma once

#include "net/log_text.hpp"

namespace murmurpad::providers {

using net::duration_text;
using net::form_number;
using net::truncate_for_log;

}  // namespace murmurpad::providers
