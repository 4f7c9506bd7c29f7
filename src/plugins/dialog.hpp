// What the message dialogs (dialog.cpp) and the file dialogs (dialog_files.cpp) of
// the dialog plug-in share: requests that are answered on the main thread from a dialog's
// response, and the guarantee that every request gets exactly one answer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_request.hpp"
#include "json/strict_reader.hpp"

namespace murmurpad::plugins {

using DialogReply = std::shared_ptr<commands::CommandReply>;

// Shows a dialog for the decoded arguments, on the main thread; `parent` is the calling window,
// or null when it has none. The dialog answers through `reply` later; an exception escaping the
// handler answers its text.
using DialogHandler = std::function<void(const commands::CommandArgs& args, GtkWindow* parent,
                                         const DialogReply& reply)>;

// Registers the operation `key` with the arguments of `signature` (as in the command table).
void register_dialog_operation(std::string_view key, std::string_view signature,
                               DialogHandler handler);

// Answers `dismissed` when the dialog object goes away (a widget destroyed, a native dialog's
// last reference dropped) and nothing answered before: a dialog closed with its parent window or
// dismissed without a button still answers once.
void answer_when_gone(GObject* dialog, DialogReply reply, commands::CommandAnswer dismissed);

using commands::record_argument;

void register_file_dialogs();  // open and save

// The message and file dialogs: "plugin:dialog|…".
void register_dialog_plugin();

}  // namespace murmurpad::plugins
