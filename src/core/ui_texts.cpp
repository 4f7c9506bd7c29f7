#include "core/ui_texts.hpp"

namespace murmurpad::core {

namespace {

struct UiText {
  std::string_view language;
  std::string_view key;
  std::string_view text;
};

// English first: it is the fallback of every other language.
constexpr UiText kTexts[] = {
    {"en", "error.timeout", "Request timed out. Please check your network and try again."},
    {"en", "error.connection_failed",
     "Cannot connect to server. Please check your network connection."},
    {"en", "error.network_request_failed",
     "Network request failed: {details}. Please try again later."},
    {"en", "error.network", "Network connection failed. Please check your network and try again."},
    {"en", "error.api_key", "Invalid API key. Please check in Settings."},
    {"en", "error.rate_limit", "Too many requests. Please try again later."},
    {"en", "error.model", "Model loading failed. Please try again."},
    {"en", "error.audio", "Audio processing failed. Please try again."},
    {"en", "error.server", "Service temporarily unavailable. Please try again later."},
    {"en", "error.transcription_failed", "Transcription failed: {details}"},
    {"en", "tray.tooltip.ready", "Murmurpad - Ready"},
    {"zh-Hans", "error.transcription_failed", "转录失败: {details}"},
    {"zh-Hant", "error.transcription_failed", "轉錄失敗: {details}"},
    {"ja", "error.transcription_failed", "転写に失敗しました: {details}"},
    {"ko", "error.transcription_failed", "전사 실패: {details}"},
    {"fr", "error.transcription_failed", "Échec de la transcription : {details}"},
    {"de", "error.transcription_failed", "Transkription fehlgeschlagen: {details}"},
    {"es", "error.transcription_failed", "Error de transcripción: {details}"},
    {"it", "error.transcription_failed", "Trascrizione fallita: {details}"},
    {"pt", "error.transcription_failed", "Falha na transcrição: {details}"},
    {"ru", "error.transcription_failed", "Ошибка транскрипции: {details}"},
    {"nl", "error.transcription_failed", "Transcriptie mislukt: {details}"},
    {"zh-Hans", "tray.tooltip.ready", "Murmurpad - 就绪"},
    {"zh-Hant", "tray.tooltip.ready", "Murmurpad - 就緒"},
    {"ja", "tray.tooltip.ready", "Murmurpad - 待機中"},
    {"ko", "tray.tooltip.ready", "Murmurpad - 대기 중"},
    {"fr", "tray.tooltip.ready", "Murmurpad - Prêt"},
    {"de", "tray.tooltip.ready", "Murmurpad - Bereit"},
    {"es", "tray.tooltip.ready", "Murmurpad - Listo"},
    {"it", "tray.tooltip.ready", "Murmurpad - Pronto"},
    {"pt", "tray.tooltip.ready", "Murmurpad - Pronto"},
    {"ru", "tray.tooltip.ready", "Murmurpad - Готов"},
    {"nl", "tray.tooltip.ready", "Murmurpad - Klaar"},
    {"zh-Hans", "error.timeout", "请求超时，请检查网络连接后重试"},
    {"zh-Hans", "error.network_request_failed", "网络请求失败: {details}。请稍后重试"},
    {"zh-Hant", "error.network_request_failed", "網路請求失敗: {details}。請稍後重試"},
    {"ja", "error.network_request_failed",
     "ネットワークリクエストに失敗しました: {details}。しばらくしてから再試行してください。"},
    {"ko", "error.network_request_failed",
     "네트워크 요청 실패: {details}. 잠시 후 다시 시도하세요."},
    {"fr", "error.network_request_failed",
     "Échec de la requête réseau : {details}. Veuillez réessayer plus tard."},
    {"de", "error.network_request_failed",
     "Netzwerkanfrage fehlgeschlagen: {details}. Bitte versuchen Sie es später erneut."},
    {"es", "error.network_request_failed",
     "Error de solicitud de red: {details}. Por favor intente más tarde."},
    {"it", "error.network_request_failed",
     "Richiesta di rete fallita: {details}. Riprova più tardi."},
    {"pt", "error.network_request_failed",
     "Falha na solicitação de rede: {details}. Por favor, tente novamente mais tarde."},
    {"ru", "error.network_request_failed",
     "Ошибка сетевого запроса: {details}. Повторите попытку позже."},
    {"nl", "error.network_request_failed",
     "Netwerkverzoek mislukt: {details}. Probeer het later opnieuw."},
};

const UiText* find_text(std::string_view key, std::string_view language) {
  for (const UiText& row : kTexts) {
    if (row.language == language && row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace

std::string translate_ui_text(std::string_view key, std::string_view language) {
  if (const UiText* row = find_text(key, language)) return std::string(row->text);
  if (const UiText* row = find_text(key, "en")) return std::string(row->text);
  return std::string(key);
}

}  // namespace murmurpad::core
