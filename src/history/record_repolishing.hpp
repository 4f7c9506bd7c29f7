// Re-polishing a stored dictation: the record's original text sent again to the AI polishing
// chat model under a chosen style (or the global polishing settings), the reply run through the
// style's text processing and stored as the record's polished text.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "history/history_record.hpp"

namespace murmurpad::history {

// The trimmed texts of the newest records before the one being re-polished, oldest first, at most
// `rounds` of them; blank texts and the record itself are left out. `newest_first` is the
// history's order.
std::vector<std::string> repolish_context_texts(std::vector<HistoryRecord> newest_first,
                                                const std::string& record_id, std::size_t rounds);

boost::asio::awaitable<commands::CommandAnswer> repolish_history_record(
    commands::AsyncCommandCall call);

}  // namespace murmurpad::history
