// The dialog plug-in: message and file dialogs for the pages, shown by GTK on the main thread
// without blocking its loop. A request shows its dialog and is answered from the dialog's
// response, exactly once: a dialog that goes away without a response (closed with its parent
// window) answers as dismissed. A dialog is modal and transient for the calling window while that
// window exists. The arguments are those the pages' dialog API sends:
//
//   ask     {message, title?, kind?, yesButtonLabel?, noButtonLabel?}     -> true for yes
//   confirm {message, title?, kind?, okButtonLabel?, cancelButtonLabel?}  -> true for ok
//   message {message, title?, kind?, okButtonLabel?, buttons?}            -> the pressed button:
//           "Ok", "Cancel", "Yes", "No", or the label of a custom button
//   open    {options?: {title?, defaultPath?, directory?, multiple?, filters?,
//                       canCreateDirectories?}}  -> null, the chosen path, or the list of paths
//                                                  when `multiple`
//   save    {options?: {title?, defaultPath?, filters?, canCreateDirectories?}} -> null or a path
//
// kind is "info" (the default), "warning" or "error"; buttons is "Ok", "OkCancel", "YesNo",
// "YesNoCancel", {"OkCustom": ok}, {"OkCancelCustom": [ok, cancel]} or
// {"YesNoCancelCustom": [yes, no, cancel]}; filters are [{name, extensions: ["wav", "mp3"]}].
// Escape or the window's close button dismiss a message dialog: ask and confirm answer false,
// message the answer of its cancelling button (of its only button when it has one).
#include "plugins/dialog.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "commands/argument_spec.hpp"
#include "host/plugin_registry.hpp"
#include "host/window_registry.hpp"
#include "plugins/builtins.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::plugins {
namespace {

using commands::CommandAnswer;
using commands::CommandArgs;

constexpr std::string_view kDefaultTitle = "Murmurpad";

enum class DialogKind { kInfo, kWarning, kError };

Result<DialogKind> decode_json(const json::Value& value, json::As<DialogKind>) {
  static constexpr std::array<std::string_view, 3> kNames{"info", "warning", "error"};
  return json::decode_enum<DialogKind>(value, kNames);
}

struct Button {
  std::string label;
  CommandAnswer answer;
};

// The buttons from left to right; Return presses `accept`, Escape answers as `dismiss`.
struct ButtonSet {
  std::vector<Button> buttons;
  std::size_t accept = 0;
  std::size_t dismiss = 0;
};

Button text_button(std::string label, std::string answer) {
  return Button{std::move(label), commands::string_to_json_response(std::move(answer))};
}

// A custom button answers its own label.
Button custom_button(const std::string& label) {
  return text_button(label, label);
}

ButtonSet ok_only(Button ok) {
  ButtonSet set;
  set.buttons.push_back(std::move(ok));
  return set;
}

ButtonSet ok_cancel(Button ok, Button cancel) {
  ButtonSet set;
  set.buttons.push_back(std::move(cancel));
  set.buttons.push_back(std::move(ok));
  set.accept = 1;
  return set;
}

ButtonSet yes_no_cancel(Button yes, Button no, Button cancel) {
  ButtonSet set;
  set.buttons.push_back(std::move(cancel));
  set.buttons.push_back(std::move(no));
  set.buttons.push_back(std::move(yes));
  set.accept = 2;
  return set;
}

// The "buttons" of a message dialog.
Result<ButtonSet> decode_json(const json::Value& value, json::As<ButtonSet>) {
  static constexpr std::array<std::string_view, 7> kNames{
      "Ok", "OkCancel", "YesNo", "YesNoCancel", "OkCustom", "OkCancelCustom", "YesNoCancelCustom"};
  Result<json::Variant> variant = json::decode_variant(value, kNames);
  if (!variant) return fail(std::move(variant.error()));
  auto unit = [&](ButtonSet set) -> Result<ButtonSet> {
    if (Result<> none = variant->unit(); !none) return fail(std::move(none.error()));
    return set;
  };
  auto labels = [&](std::size_t count) -> Result<std::vector<std::string>> {
    Result<std::vector<std::string>> read = variant->value<std::vector<std::string>>();
    if (read && read->size() != count) {
      return fail("invalid length " + std::to_string(read->size()) + ", expected " +
                  std::to_string(count) + " button labels");
    }
    return read;
  };
  switch (variant->index()) {
    case 0:
      return unit(ok_only(text_button("OK", "Ok")));
    case 1:
      return unit(ok_cancel(text_button("OK", "Ok"), text_button("Cancel", "Cancel")));
    case 2:
      return unit(ok_cancel(text_button("Yes", "Yes"), text_button("No", "No")));
    case 3:
      return unit(yes_no_cancel(text_button("Yes", "Yes"), text_button("No", "No"),
                                text_button("Cancel", "Cancel")));
    case 4: {
      Result<std::string> ok = variant->value<std::string>();
      if (!ok) return fail(std::move(ok.error()));
      return ok_only(custom_button(*ok));
    }
    case 5: {
      Result<std::vector<std::string>> two = labels(2);
      if (!two) return fail(std::move(two.error()));
      return ok_cancel(custom_button((*two)[0]), custom_button((*two)[1]));
    }
    default: {
      Result<std::vector<std::string>> three = labels(3);
      if (!three) return fail(std::move(three.error()));
      return yes_no_cancel(custom_button((*three)[0]), custom_button((*three)[1]),
                           custom_button((*three)[2]));
    }
  }
}

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::kError:
      return GTK_MESSAGE_ERROR;
    case DialogKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

struct MessageDialogState {
  ButtonSet set;
  DialogReply reply;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageDialogState*>(data);
  const bool pressed =
      response >= 0 && static_cast<std::size_t>(response) < state->set.buttons.size();
  const std::size_t index = pressed ? static_cast<std::size_t>(response) : state->set.dismiss;
  state->reply->send(state->set.buttons[index].answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message_dialog(const CommandArgs& args, std::string_view command, ButtonSet set,
                         GtkWindow* parent, const DialogReply& reply) {
  Result<DialogKind> kind = record_argument<DialogKind>(args, "kind", command);
  if (!kind) {
    reply->send(commands::error_answer(std::move(kind.error())));
    return;
  }
  const std::string& message = args.get<std::string>("message");
  const std::string title =
      args.optional<std::string>("title").value_or(std::string(kDefaultTitle));
  // The text is shown as it is, never read as markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(*kind), GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  for (std::size_t i = 0; i < set.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), set.buttons[i].label.c_str(), static_cast<gint>(i));
  }
  const gint accept = static_cast<gint>(set.accept);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), accept);
  answer_when_gone(G_OBJECT(dialog), reply, set.buttons[set.dismiss].answer);
  auto* state = new MessageDialogState{std::move(set), reply};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_message_response), state,
      [](gpointer data, GClosure*) { delete static_cast<MessageDialogState*>(data); },
      GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  // Return presses the accepting button, wherever GTK put the focus first.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), accept));
}

Button label_or(const CommandArgs& args, std::string_view key, std::string fallback,
                CommandAnswer answer) {
  return Button{args.optional<std::string>(key).value_or(std::move(fallback)), std::move(answer)};
}

void ask_dialog(const CommandArgs& args, GtkWindow* parent, const DialogReply& reply) {
  ButtonSet set = ok_cancel(label_or(args, "yesButtonLabel", "Yes", commands::bool_answer(true)),
                            label_or(args, "noButtonLabel", "No", commands::bool_answer(false)));
  show_message_dialog(args, "plugin:dialog|ask", std::move(set), parent, reply);
}

void confirm_dialog(const CommandArgs& args, GtkWindow* parent, const DialogReply& reply) {
  ButtonSet set =
      ok_cancel(label_or(args, "okButtonLabel", "OK", commands::bool_answer(true)),
                label_or(args, "cancelButtonLabel", "Cancel", commands::bool_answer(false)));
  show_message_dialog(args, "plugin:dialog|confirm", std::move(set), parent, reply);
}

void message_dialog(const CommandArgs& args, GtkWindow* parent, const DialogReply& reply) {
  constexpr std::string_view kCommand = "plugin:dialog|message";
  Result<std::optional<ButtonSet>> buttons =
      record_argument<std::optional<ButtonSet>>(args, "buttons", kCommand);
  if (!buttons) {
    reply->send(commands::error_answer(std::move(buttons.error())));
    return;
  }
  ButtonSet set;
  if (*buttons) {
    set = std::move(**buttons);
  } else if (auto label = args.optional<std::string>("okButtonLabel")) {
    set = ok_only(custom_button(*label));
  } else {
    set = ok_only(text_button("OK", "Ok"));
  }
  show_message_dialog(args, kCommand, std::move(set), parent, reply);
}

struct DismissedAnswer {
  DialogReply reply;
  CommandAnswer dismissed;
};

void send_dismissed(gpointer data, GObject* /*gone*/) {
  auto* pending = static_cast<DismissedAnswer*>(data);
  pending->reply->send(std::move(pending->dismissed));
  delete pending;
}

}  // namespace

void answer_when_gone(GObject* dialog, DialogReply reply, CommandAnswer dismissed) {
  g_object_weak_ref(dialog, &send_dismissed,
                    new DismissedAnswer{std::move(reply), std::move(dismissed)});
}

void register_dialog_operation(std::string_view key, std::string_view signature,
                               DialogHandler handler) {
  Result<std::vector<commands::ArgSpec>> specs = commands::parse_signature(signature);
  if (!specs) panic("plug-in operation " + std::string(key) + ": " + specs.error());
  auto decoded = std::make_shared<const std::vector<commands::ArgSpec>>(std::move(*specs));
  host::register_plugin_operation(
      key, [decoded, handler = std::move(handler)](commands::CommandRequest request) {
        Result<CommandArgs> args = commands::decode_args(request.name, *decoded, request.args);
        if (!args) {
          request.reply.send(commands::error_answer(std::move(args.error())));
          return;
        }
        auto reply = std::make_shared<commands::CommandReply>(std::move(request.reply));
        runtime::run_on_main([handler, args = std::move(*args), window = std::move(request.window),
                              reply]() {
          host::AppWindow* caller = host::find_window(window);
          try {
            handler(args, caller != nullptr ? caller->gtk_window() : nullptr, reply);
          } catch (...) {
            reply->send(commands::error_answer(runtime::exception_text(std::current_exception())));
          }
        });
      });
}

void register_dialog_plugin() {
  register_dialog_operation("plugin:dialog|ask",
                            "message: string, title?: string, kind?: MessageDialogKind, "
                            "yesButtonLabel?: string, noButtonLabel?: string",
                            &ask_dialog);
  register_dialog_operation("plugin:dialog|confirm",
                            "message: string, title?: string, kind?: MessageDialogKind, "
                            "okButtonLabel?: string, cancelButtonLabel?: string",
                            &confirm_dialog);
  register_dialog_operation("plugin:dialog|message",
                            "message: string, title?: string, kind?: MessageDialogKind, "
                            "okButtonLabel?: string, buttons?: MessageDialogButtons",
                            &message_dialog);
  register_file_dialogs();
}

}  // namespace murmurpad::plugins
