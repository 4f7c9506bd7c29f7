/*
 * Asks for confirmation in a nested GTK loop, blocking the caller until the dialog is answered,
 * and maps the response back to a button's text.
 */
#include "tray/quit_dialog.hpp"

#include <gtk/gtk.h>

namespace murmurpad::tray {

std::optional<std::string> ask_quit_confirmation(const core::QuitConfirmationTexts& texts) {
  // Texts go through "%s" so that a percent sign in a translation is shown, not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", texts.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  const std::string* buttons[] = {&texts.enable_and_quit, &texts.just_quit, &texts.cancel};
  // Each button's response is its array index; GTK's own responses, such as closing the window,
  // are negative.
  for (int index = 0; index < 3; ++index) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[index]->c_str(), index);
  }
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (response < 0 || response > 2) return std::nullopt;
  return *buttons[response];
}

}  // namespace murmurpad::tray
