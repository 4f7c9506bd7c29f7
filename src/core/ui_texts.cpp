/*
 * Turns a text key and a language code into the words shown in the tray, file dialogs,
 * notifications and error messages. translate_ui_text tries the small Arabic and Hindi table
 * first, hands keys for translation targets to target_language_label, and then searches the main
 * table, falling back to English and at last to the key itself. Names of target languages have
 * their own table and a looser matching of codes. The columns of the main and label tables follow
 * kUiLanguages with English at 0, a rule the lookups share. Only the provider names and quit texts
 * read the process-wide language themselves.
 */
#include "core/ui_texts.hpp"

#include <algorithm>
#include <optional>

#include "core/ui_language.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

// The column count of the main and the label table. When kUiLanguages grows at its end, the rows
// still compile, because std::array fills cells without an initializer with empty views. In kTexts
// such a cell falls back to English, but in kTargetLabels it would be shown as an empty label, so
// the label rows must be extended together with the list. Reordering kUiLanguages means reordering
// the cells of each row in both tables.
constexpr std::size_t kLanguageCount = kUiLanguages.size();

// One key in every interface language (kUiLanguages order); an empty text is a key that
// language's table does not hold.
struct TextRow {
  // Compared exactly, letter case included: "quitConfirmation.title" is found,
  // "quitconfirmation.title" is not. The search stops at the first row that holds the key, so a
  // second row with the same key would never be used.
  std::string_view key;
  // Column 0, English, must be filled in each row, because translate_ui_text returns it for an
  // empty cell without checking it again. Example: "tray.menu.enable_auto_enter" has an empty
  // column 9, so the Portuguese lookup returns texts[0], "Enable Auto Enter".
  std::array<std::string_view, kLanguageCount> texts;
};

// The position in a row decides the language, so a text may only be left out by writing {} in its
// place. Neighbouring literals without a comma are joined, which long texts use to span lines; a
// comma forgotten between two languages therefore still compiles, joins their texts, moves the
// later ones a column to the left and leaves the last cell empty. Words in braces, such as
// {details} or {limit}, are placeholders that must keep the same spelling in each language, since
// they are returned as they stand.
constexpr TextRow kTexts[] = {
    {"tray.menu.home",
     {"Home", "主页", "主頁", "ホーム", "홈", "Accueil", "Startseite", "Inicio", "Home", "Início",
      "Главная", "Home"}},
    {"dialog.open_file",
     {"Open File", "打开文件", "開啟檔案", "ファイルを開く", "파일 열기", "Ouvrir un fichier",
      "Datei öffnen", "Abrir archivo", "Apri file", "Abrir arquivo", "Открыть файл",
      "Bestand openen"}},
    {"dialog.open_folder",
     {"Open Folder", "打开文件夹", "開啟資料夾", "フォルダーを開く", "폴더 열기",
      "Ouvrir un dossier", "Ordner öffnen", "Abrir carpeta", "Apri cartella", "Abrir pasta",
      "Открыть папку", "Map openen"}},
    {"dialog.save_file",
     {"Save File", "保存文件", "儲存檔案", "ファイルを保存", "파일 저장", "Enregistrer le fichier",
      "Datei speichern", "Guardar archivo", "Salva file", "Salvar arquivo", "Сохранить файл",
      "Bestand opslaan"}},
    {"tray.menu.show_settings",
     {"General Settings", "通用设置", "通用設定", "一般設定", "일반 설정", "Paramètres généraux",
      "Allgemeine Einstellungen", "Configuración general", "Impostazioni generali",
      "Configurações gerais", "Общие настройки", "Algemene instellingen"}},
    {"tray.menu.show_history",
     {"History", "历史记录", "歷史記錄", "履歴", "기록", "Historique", "Verlauf", "Historial",
      "Cronologia", "Histórico", "История", "Geschiedenis"}},
    {"tray.menu.achievements_unlocked",
     {"Achievements unlocked", "成就已解锁", "成就已解鎖", "実績を解除しました", "업적 달성",
      "Succès débloqués", "Erfolge freigeschaltet", "Logros desbloqueados", "Obiettivi sbloccati",
      "Conquistas desbloqueadas", "Достижения разблокированы", "Prestaties ontgrendeld"}},
    {"tray.menu.model_provider",
     {"Model Provider", "模型提供商", "模型提供商", "モデルプロバイダー", "모델 제공자",
      "Fournisseur de modèle", "Modellanbieter", "Proveedor de modelo", "Fornitore del modello",
      "Provedor de modelo", "Поставщик модели", "Modelaanbieder"}},
    {"tray.menu.current", {"Current", "当前", "當前", "現在", "현재", {}, {}, {}, {}, {}, {}, {}}},
    {"tray.menu.no_api_key",
     {"No API Key",
      "无API密钥",
      "無API密鑰",
      "APIキーなし",
      "API 키 없음",
      {},
      {},
      {},
      {},
      {},
      {},
      {}}},
    {"tray.menu.local_unavailable",
     {"Not available in this build", "此版本不可用", "此版本不可用", "このビルドでは利用できません",
      "이 빌드에서는 사용할 수 없음", "Indisponible dans cette version",
      "In dieser Version nicht verfügbar", "No disponible en esta versión",
      "Non disponibile in questa versione", "Indisponível nesta versão", "Недоступно в этой сборке",
      "Niet beschikbaar in deze versie"}},
    {"tray.menu.input_language",
     {"Input Language", "输入语言", "輸入語言", "入力言語", "입력 언어", "Langue de saisie",
      "Eingabesprache", "Idioma de entrada", "Lingua di input", "Idioma de entrada", "Язык ввода",
      "Invoertaal"}},
    {"tray.menu.target_language",
     {"Google Translate", "Google 翻译", "Google 翻譯", "Google Translate", "Google Translate",
      "Google Translate", "Google Translate", "Google Translate", "Google Translate",
      "Google Translate", "Google Translate", "Google Translate"}},
    {"tray.menu.start_recording",
     {"Start Recording", "开始录音", "開始錄音", "録音開始", "녹음 시작",
      "Démarrer l'enregistrement", "Aufnahme starten", "Iniciar grabación", "Avvia registrazione",
      "Iniciar gravação", "Начать запись", "Opname starten"}},
    {"tray.menu.finish_recording",
     {"Finish Recording", "结束录音", "結束錄音", "録音終了", "녹음 완료",
      "Terminer l'enregistrement", "Aufnahme beenden", "Finalizar grabación",
      "Termina registrazione", "Finalizar gravação", "Завершить запись", "Opname beëindigen"}},
    {"tray.menu.cancel_recording",
     {"Cancel Recording", "取消录音", "取消錄音", "録音キャンセル", "녹음 취소",
      "Annuler l'enregistrement", "Aufnahme abbrechen", "Cancelar grabación",
      "Annulla registrazione", "Cancelar gravação", "Отменить запись", "Opname annuleren"}},
    {"tray.menu.retranscribe",
     {"Re-transcribe (Correction)", "重新转录（纠错）", "重新轉錄（糾錯）", "再変換（修正）",
      "다시 변환 (수정)", "Retranscrire (correction)", "Neu transkribieren (Korrektur)",
      "Retranscribir (corrección)", "Ritrascrivi (correzione)", "Retranscrever (correção)",
      "Повторная транскрипция (исправление)", "Opnieuw transcriberen (correctie)"}},
    {"tray.menu.paste_last_result",
     {"Paste Last Result", "粘贴上次结果", "貼上上次結果", "前回の結果を貼り付け",
      "마지막 결과 붙여넣기", "Coller le dernier résultat", "Letztes Ergebnis einfügen",
      "Pegar último resultado", "Incolla ultimo risultato", "Colar último resultado",
      "Вставить последний результат", "Laatste resultaat plakken"}},
    {"tray.menu.autostart",
     {"Auto Start", "开机启动", "開機啟動", "自動起動", "자동 시작", "Démarrage automatique",
      "Autostart", "Inicio automático", "Avvio automatico", "Início automático", "Автозапуск",
      "Automatisch starten"}},
    {"tray.menu.enable_autostart",
     {"Enable Auto Start", "启用开机启动", "啟用開機啟動", "自動起動を有効化", "자동 시작 사용",
      "Activer le démarrage automatique", "Autostart aktivieren", "Activar inicio automático",
      "Attiva avvio automatico", "Ativar início automático", "Включить автозапуск",
      "Automatisch starten inschakelen"}},
    {"tray.menu.disable_autostart",
     {"Disable Auto Start", "禁用开机启动", "停用開機啟動", "自動起動を無効化",
      "자동 시작 사용 안 함", "Désactiver le démarrage automatique", "Autostart deaktivieren",
      "Desactivar inicio automático", "Disattiva avvio automatico", "Desativar início automático",
      "Отключить автозапуск", "Automatisch starten uitschakelen"}},
    {"tray.menu.auto_enter",
     {"Auto Enter", "自动回车", "自動換行", "自動Enter", "자동 Enter", "Entrée automatique",
      "Automatisches Enter", "Enter automático", "Invio automatico", "Enter automático",
      "Автоматический Enter", "Automatisch Enter"}},
    {"tray.menu.enable_auto_enter",
     {"Enable Auto Enter",
      "启用自动回车",
      "啟用自動換行",
      "自動Enterを有効化",
      "자동 Enter 사용",
      "Activer l'entrée automatique",
      "Automatisches Enter aktivieren",
      "Activar Enter automático",
      "Attiva invio automatico",
      {},
      "Включить автоматический Enter",
      {}}},
    {"tray.menu.disable_auto_enter",
     {"Disable Auto Enter",
      "禁用自动回车",
      "停用自動換行",
      "自動Enterを無効化",
      "자동 Enter 사용 안 함",
      "Désactiver l'entrée automatique",
      "Automatisches Enter deaktivieren",
      "Desactivar Enter automático",
      "Disattiva invio automatico",
      {},
      "Отключить автоматический Enter",
      {}}},
    {"tray.menu.ai_polishing",
     {"AI Polishing", "AI 润色", "AI 潤色", "AI 校正", "AI 다듬기", "Polissage IA",
      "KI-Überarbeitung", "Pulido con IA", "Rifinitura IA", "Polimento com IA", "ИИ-редактирование",
      "AI-verfijning"}},
    {"tray.menu.shortcuts",
     {"Shortcuts", "快捷键", "快捷鍵", "ショートカット", "단축키", "Raccourcis", "Tastenkürzel",
      "Atajos", "Scorciatoie", "Atalhos", "Горячие клавиши", "Sneltoetsen"}},
    {"tray.menu.status_on",
     {"On", "开", "開", "オン", "켜짐", "Activé", "Ein", "Activado", "Attivo", "Ligado", "Вкл",
      "Aan"}},
    {"tray.menu.status_off",
     {"Off", "关", "關", "オフ", "꺼짐", "Désactivé", "Aus", "Desactivado", "Disattivo",
      "Desligado", "Выкл", "Uit"}},
    {"tray.menu.support",
     {"Support / Feedback", "支持 / 反馈", "支援 / 回饋", "サポート / フィードバック",
      "지원 / 피드백", "Assistance / Commentaires", "Support / Feedback", "Soporte / Comentarios",
      "Supporto / Feedback", "Suporte / Feedback", "Поддержка / Отзывы",
      "Ondersteuning / Feedback"}},
    {"tray.menu.wechat_group",
     {"Join WeChat Group", "加入微信群", "加入微信群", "WeChatグループに参加", "WeChat 그룹 참여",
      "Rejoindre le groupe WeChat", "WeChat-Gruppe beitreten", "Unirse al grupo de WeChat",
      "Unisciti al gruppo WeChat", "Entrar no grupo do WeChat", "Присоединиться к группе WeChat",
      "Word lid van de WeChat-groep"}},
    {"tray.menu.discord",
     {"Join Discord", "加入 Discord", "加入 Discord", "Discordに参加", "Discord 참여",
      "Rejoindre Discord", "Discord beitreten", "Unirse a Discord", "Unisciti a Discord",
      "Entrar no Discord", "Присоединиться к Discord", "Word lid van Discord"}},
    {"tray.menu.check_for_updates",
     {"Check for Updates", "检查更新", "檢查更新", "アップデートを確認", "업데이트 확인",
      "Rechercher des mises à jour", "Nach Updates suchen", "Buscar actualizaciones",
      "Controlla aggiornamenti", "Verificar atualizações", "Проверить обновления",
      "Controleren op updates"}},
    {"tray.menu.quit",
     {"Quit", "退出", "結束程式", "終了", "종료", "Quitter", "Beenden", "Salir", "Esci", "Sair",
      "Выход", "Afsluiten"}},
    {"tray.tooltip.ready",
     {"Murmurpad - Ready", "Murmurpad - 就绪", "Murmurpad - 就緒", "Murmurpad - 待機中",
      "Murmurpad - 대기 중", "Murmurpad - Prêt", "Murmurpad - Bereit", "Murmurpad - Listo",
      "Murmurpad - Pronto", "Murmurpad - Pronto", "Murmurpad - Готов", "Murmurpad - Klaar"}},
    {"tray.tooltip.recording",
     {"🔴 Recording...", "🔴 录音中...", "🔴 錄音中...", "🔴 録音中...", "🔴 녹음 중...",
      "🔴 Enregistrement...", "🔴 Aufnahme...", "🔴 Grabando...", "🔴 Registrando...", "🔴 Gravando...",
      "🔴 Запись...", "🔴 Opnemen..."}},
    {"tray.tooltip.transcribing",
     {"🤖 Transcribing...", "🤖 转录中...", "🤖 轉錄中...", "🤖 変換中...",
      "🤖 변환 중...", "🤖 Transcription...", "🤖 Transkribieren...",
      "🤖 Transcribiendo...", "🤖 Trascrivendo...", "🤖 Transcrevendo...",
      "🤖 Транскрипция...", "🤖 Transcriberen..."}},
    {"tray.tooltip.invalid_audio",
     {"⚠️ Invalid Audio - Only Silence Detected", "⚠️ 音频无效 - 仅检测到静音",
      "⚠️ 音訊無效 - 僅檢測到靜音", "⚠️ 音声が無効 - 無音のみ検出",
      "⚠️ 음성 무효 - 무음만 감지됨",
      "⚠️ Audio invalide - Seul le silence détecté",
      "⚠️ Ungültiges Audio - Nur Stille erkannt",
      "⚠️ Audio inválido - Solo silencio detectado",
      "⚠️ Audio non valido - Rilevato solo silenzio",
      "⚠️ Áudio inválido - Apenas silêncio detectado",
      "⚠️ Недействительное аудио - Обнаружена только "
      "тишина",
      "⚠️ Ongeldige audio - Alleen stilte gedetecteerd"}},
    {"notification.invalid_audio.title",
     {"Invalid Audio", "音频无效", "音訊無效", "音声が無効", "음성 무효", "Audio invalide",
      "Ungültiges Audio", "Audio inválido", "Audio non valido", "Áudio inválido",
      "Недействительное аудио", "Ongeldige audio"}},
    {"notification.invalid_audio.body",
     {"Recording contains only silence, speech recognition skipped",
      "录音中仅检测到静音，已跳过语音识别", "錄音中僅檢測到靜音，已跳過語音識別",
      "録音には無音のみが含まれており、音声認識をスキップしました",
      "녹음에서 무음만 감지되어 음성 인식을 건너뛰었습니다",
      "L'enregistrement ne contient que du silence, reconnaissance vocale ignorée",
      "Aufnahme enthält nur Stille, Spracherkennung übersprungen",
      "La grabación solo contiene silencio, reconocimiento de voz omitido",
      "La registrazione contiene solo silenzio, riconoscimento vocale saltato",
      "A gravação contém apenas silêncio, reconhecimento de voz ignorado",
      "Запись содержит только тишину, распознавание речи пропущено",
      "Opname bevat alleen stilte, spraakherkenning overgeslagen"}},
    {"shortcut.hint.hold_longer",
     {"Hold the shortcut a little longer to dictate", "请按住快捷键稍久一些再说话",
      "請按住快速鍵稍久一些再說話", "ショートカットをもう少し長く押し続けて話してください",
      "받아쓰려면 단축키를 조금 더 길게 누르세요",
      "Maintenez le raccourci un peu plus longtemps pour dicter",
      "Halten Sie das Tastenkürzel etwas länger gedrückt, um zu diktieren",
      "Mantén pulsado el atajo un poco más para dictar",
      "Tieni premuta la scorciatoia un po' più a lungo per dettare",
      "Mantenha o atalho pressionado um pouco mais para ditar",
      "Удерживайте сочетание клавиш чуть дольше, чтобы диктовать",
      "Houd de sneltoets iets langer ingedrukt om te dicteren"}},
    {"audio.error.trimmed_empty",
     {"Audio trimmed to empty, skipping speech recognition", "音频裁剪后为空，跳过语音识别",
      "音訊裁剪後為空，跳過語音識別",
      "音声のトリミング後に空になったため、音声認識をスキップします",
      "오디오를 잘라낸 결과 비어 있어 음성 인식을 건너뜁니다",
      "Audio vide après découpage, reconnaissance vocale ignorée",
      "Audio nach dem Zuschneiden leer, Spracherkennung übersprungen",
      "Audio vacío tras el recorte, se omite el reconocimiento de voz",
      "Audio vuoto dopo il taglio, riconoscimento vocale saltato",
      "Áudio vazio após o corte, reconhecimento de voz ignorado",
      "Аудио пустое после обрезки, распознавание речи пропущено",
      "Audio leeg na bijsnijden, spraakherkenning overgeslagen"}},
    {"audio.error.invalid_recording",
     {"Invalid recording - only silence detected", "录音无效 - 仅检测到静音",
      "錄音無效 - 僅檢測到靜音", "無効な録音 - 無音のみ検出", "잘못된 녹음 - 무음만 감지됨",
      "Enregistrement invalide - seul le silence détecté",
      "Ungültige Aufnahme - nur Stille erkannt", "Grabación inválida - solo se detectó silencio",
      "Registrazione non valida - rilevato solo silenzio",
      "Gravação inválida - apenas silêncio detectado",
      "Недействительная запись - обнаружена только тишина",
      "Ongeldige opname - alleen stilte gedetecteerd"}},
    {"audio.error.already_recording",
     {"Already recording", "正在录音中", "正在錄音中", "すでに録音中です", "이미 녹음 중입니다",
      "Enregistrement déjà en cours", "Aufnahme läuft bereits", "Ya se está grabando",
      "Registrazione già in corso", "Já está gravando", "Запись уже идёт",
      "Er wordt al opgenomen"}},
    {"audio.error.not_recording",
     {"Not recording", "未在录音", "未在錄音", "録音していません", "녹음 중이 아닙니다",
      "Aucun enregistrement en cours", "Keine Aufnahme aktiv", "No se está grabando",
      "Nessuna registrazione in corso", "Não está gravando", "Запись не ведётся",
      "Er wordt niet opgenomen"}},
    {"audio.error.no_audio_recorded",
     {"No audio recorded", "未录制到音频", "未錄製到音訊", "音声が録音されていません",
      "녹음된 오디오가 없습니다", "Aucun audio enregistré", "Kein Audio aufgenommen",
      "No se grabó audio", "Nessun audio registrato", "Nenhum áudio gravado", "Аудио не записано",
      "Geen audio opgenomen"}},
    {"audio.error.no_transcription",
     {"No transcription available", "没有可用的转录", "沒有可用的轉錄",
      "利用できる文字起こしがありません", "사용 가능한 변환 결과가 없습니다",
      "Aucune transcription disponible", "Keine Transkription verfügbar",
      "No hay transcripción disponible", "Nessuna trascrizione disponibile",
      "Nenhuma transcrição disponível", "Транскрипция недоступна",
      "Geen transcriptie beschikbaar"}},
    {"audio.error.no_active_recording",
     {"No active recording to cancel", "没有可取消的录音", "沒有可取消的錄音",
      "キャンセルする録音がありません", "취소할 녹음이 없습니다",
      "Aucun enregistrement actif à annuler", "Keine aktive Aufnahme zum Abbrechen",
      "No hay grabación activa para cancelar", "Nessuna registrazione attiva da annullare",
      "Nenhuma gravação ativa para cancelar", "Нет активной записи для отмены",
      "Geen actieve opname om te annuleren"}},
    {"audio.error.status_unavailable",
     {"Recording status unavailable", "录音状态不可用", "錄音狀態不可用",
      "録音状態を取得できません", "녹음 상태를 사용할 수 없습니다",
      "État de l'enregistrement indisponible", "Aufnahmestatus nicht verfügbar",
      "Estado de grabación no disponible", "Stato della registrazione non disponibile",
      "Status da gravação indisponível", "Состояние записи недоступно",
      "Opnamestatus niet beschikbaar"}},
    {"audio.recording_cancelled",
     {"Recording cancelled", "录音已取消", "錄音已取消", "録音をキャンセルしました",
      "녹음이 취소되었습니다", "Enregistrement annulé", "Aufnahme abgebrochen",
      "Grabación cancelada", "Registrazione annullata", "Gravação cancelada", "Запись отменена",
      "Opname geannuleerd"}},
    {"audio.error.not_saved_sent_from_memory",
     {"The recording could not be saved (is the disk full?). It is transcribed from memory; keep "
      "it by copying the text.",
      "无法保存录音（磁盘是否已满？）。将直接从内存转写；请复制文本以保留。",
      "無法儲存錄音（磁碟是否已滿？）。將直接從記憶體轉寫；請複製文字以保留。",
      "録音を保存できませんでした（ディスクがいっぱいですか？）。メモリから文字起こしします。テキス"
      "トをコピーして保存してください。",
      "녹음을 저장할 수 없습니다(디스크가 가득 찼나요?). 메모리에서 변환합니다. 텍스트를 복사해 "
      "보관하세요.",
      "L'enregistrement n'a pas pu être sauvegardé (disque plein ?). Il est transcrit depuis la "
      "mémoire ; copiez le texte pour le garder.",
      "Die Aufnahme konnte nicht gespeichert werden (ist die Festplatte voll?). Sie wird aus dem "
      "Speicher transkribiert; kopieren Sie den Text, um ihn zu behalten.",
      "No se pudo guardar la grabación (¿disco lleno?). Se transcribe desde la memoria; copie el "
      "texto para conservarlo.",
      "Impossibile salvare la registrazione (disco pieno?). Viene trascritta dalla memoria; copia "
      "il testo per conservarlo.",
      "Não foi possível salvar a gravação (disco cheio?). Ela é transcrita da memória; copie o "
      "texto para guardá-lo.",
      "Не удалось сохранить запись (диск заполнен?). Она распознаётся из памяти; скопируйте текст, "
      "чтобы сохранить его.",
      "De opname kon niet worden opgeslagen (is de schijf vol?). Ze wordt vanuit het geheugen "
      "getranscribeerd; kopieer de tekst om die te bewaren."}},
    {"error.timeout",
     {"Request timed out. Please check your network and try again.",
      "请求超时，请检查网络连接后重试", "請求逾時，請檢查網路連線後重試",
      "リクエストがタイムアウトしました。ネットワークを確認して再試行してください。",
      "요청 시간이 초과되었습니다. 네트워크를 확인하고 다시 시도하세요.",
      "La requête a expiré. Vérifiez votre réseau et réessayez.",
      "Zeitüberschreitung der Anfrage. Bitte prüfen Sie Ihr Netzwerk und versuchen Sie es erneut.",
      "La solicitud ha caducado. Compruebe su red e inténtelo de nuevo.",
      "Richiesta scaduta. Controlla la rete e riprova.",
      "A solicitação expirou. Verifique sua rede e tente novamente.",
      "Время ожидания запроса истекло. Проверьте сеть и повторите попытку.",
      "Er is een time-out opgetreden. Controleer uw netwerk en probeer het opnieuw."}},
    {"error.network",
     {"Network connection failed. Please check your network and try again.",
      "网络连接失败，请检查网络后重试", "網路連線失敗，請檢查網路後重試",
      "ネットワーク接続に失敗しました。ネットワークを確認して再試行してください。",
      "네트워크 연결에 실패했습니다. 네트워크를 확인하고 다시 시도하세요.",
      "La connexion réseau a échoué. Vérifiez votre réseau et réessayez.",
      "Netzwerkverbindung fehlgeschlagen. Bitte prüfen Sie Ihr Netzwerk und versuchen Sie es "
      "erneut.",
      "Falló la conexión de red. Compruebe su red e inténtelo de nuevo.",
      "Connessione di rete non riuscita. Controlla la rete e riprova.",
      "Falha na conexão de rede. Verifique sua rede e tente novamente.",
      "Сбой сетевого подключения. Проверьте сеть и повторите попытку.",
      "Netwerkverbinding mislukt. Controleer uw netwerk en probeer het opnieuw."}},
    {"error.connection_failed",
     {"Cannot connect to server. Please check your network connection.",
      "无法连接到服务器，请检查网络连接", "無法連線到伺服器，請檢查網路連線",
      "サーバーに接続できません。ネットワーク接続を確認してください。",
      "서버에 연결할 수 없습니다. 네트워크 연결을 확인하세요.",
      "Impossible de se connecter au serveur. Vérifiez votre connexion réseau.",
      "Keine Verbindung zum Server. Bitte prüfen Sie Ihre Netzwerkverbindung.",
      "No se puede conectar al servidor. Compruebe su conexión de red.",
      "Impossibile connettersi al server. Controlla la connessione di rete.",
      "Não é possível conectar ao servidor. Verifique sua conexão de rede.",
      "Не удаётся подключиться к серверу. Проверьте сетевое подключение.",
      "Kan geen verbinding maken met de server. Controleer uw netwerkverbinding."}},
    {"error.network_request_failed",
     {"Network request failed: {details}. Please try again later.",
      "网络请求失败: {details}。请稍后重试", "網路請求失敗: {details}。請稍後重試",
      "ネットワークリクエストに失敗しました: {details}。しばらくしてから再試行してください。",
      "네트워크 요청 실패: {details}. 잠시 후 다시 시도하세요.",
      "Échec de la requête réseau : {details}. Veuillez réessayer plus tard.",
      "Netzwerkanfrage fehlgeschlagen: {details}. Bitte versuchen Sie es später erneut.",
      "Error de solicitud de red: {details}. Por favor intente más tarde.",
      "Richiesta di rete fallita: {details}. Riprova più tardi.",
      "Falha na solicitação de rede: {details}. Por favor, tente novamente mais tarde.",
      "Ошибка сетевого запроса: {details}. Повторите попытку позже.",
      "Netwerkverzoek mislukt: {details}. Probeer het later opnieuw."}},
    {"error.no_api_key",
     {"No API key is set yet. Add the key of your speech service under Models.",
      "尚未设置 API 密钥。请在“模型”中添加语音服务的密钥。",
      "尚未設定 API 金鑰。請在「模型」中新增語音服務的金鑰。",
      "API キーがまだ設定されていません。「モデル」で音声サービスのキーを追加してください。",
      "아직 API 키가 설정되지 않았습니다. 모델에서 음성 서비스의 키를 추가하세요.",
      "Aucune clé API n'est encore définie. Ajoutez la clé de votre service vocal dans Modèles.",
      "Es ist noch kein API-Schlüssel gesetzt. Fügen Sie den Schlüssel Ihres Sprachdienstes unter "
      "Modelle hinzu.",
      "Todavía no hay ninguna clave de API. Añada la clave de su servicio de voz en Modelos.",
      "Non è ancora impostata alcuna chiave API. Aggiungi la chiave del servizio vocale in "
      "Modelli.",
      "Ainda não há chave de API definida. Adicione a chave do seu serviço de voz em Modelos.",
      "Ключ API ещё не задан. Добавьте ключ службы распознавания речи в разделе «Модели».",
      "Er is nog geen API-sleutel ingesteld. Voeg de sleutel van je spraakdienst toe onder "
      "Modellen."}},
    {"error.api_key",
     {"Invalid API key. Please check in Settings.", "API 密钥无效，请在设置中检查",
      "API 密鑰無效，請在設定中檢查", "APIキーが無効です。設定で確認してください。",
      "API 키가 잘못되었습니다. 설정에서 확인하세요.",
      "Clé API invalide. Vérifiez-la dans les paramètres.",
      "Ungültiger API-Schlüssel. Bitte in den Einstellungen prüfen.",
      "Clave de API no válida. Compruébela en Configuración.",
      "Chiave API non valida. Controlla nelle impostazioni.",
      "Chave de API inválida. Verifique nas configurações.",
      "Недействительный ключ API. Проверьте его в настройках.",
      "Ongeldige API-sleutel. Controleer deze in de instellingen."}},
    {"error.rate_limit",
     {"Too many requests. Please try again later.", "请求过于频繁，请稍后重试",
      "請求過於頻繁，請稍後重試", "リクエストが多すぎます。しばらくしてから再試行してください。",
      "요청이 너무 많습니다. 잠시 후 다시 시도하세요.",
      "Trop de requêtes. Veuillez réessayer plus tard.",
      "Zu viele Anfragen. Bitte versuchen Sie es später erneut.",
      "Demasiadas solicitudes. Inténtelo más tarde.", "Troppe richieste. Riprova più tardi.",
      "Muitas solicitações. Tente novamente mais tarde.",
      "Слишком много запросов. Повторите попытку позже.",
      "Te veel verzoeken. Probeer het later opnieuw."}},
    {"error.model",
     {"Model loading failed. Please try again.", "模型加载失败，请重试", "模型載入失敗，請重試",
      "モデルの読み込みに失敗しました。再試行してください。",
      "모델 로드에 실패했습니다. 다시 시도하세요.",
      "Échec du chargement du modèle. Veuillez réessayer.",
      "Laden des Modells fehlgeschlagen. Bitte erneut versuchen.",
      "Error al cargar el modelo. Inténtelo de nuevo.",
      "Caricamento del modello non riuscito. Riprova.",
      "Falha ao carregar o modelo. Tente novamente.",
      "Не удалось загрузить модель. Повторите попытку.",
      "Model laden mislukt. Probeer het opnieuw."}},
    {"error.audio",
     {"Audio processing failed. Please try again.", "音频处理失败，请重试", "音訊處理失敗，請重試",
      "音声処理に失敗しました。再試行してください。",
      "오디오 처리에 실패했습니다. 다시 시도하세요.",
      "Échec du traitement audio. Veuillez réessayer.",
      "Audioverarbeitung fehlgeschlagen. Bitte erneut versuchen.",
      "Error al procesar el audio. Inténtelo de nuevo.",
      "Elaborazione audio non riuscita. Riprova.",
      "Falha no processamento de áudio. Tente novamente.",
      "Ошибка обработки аудио. Повторите попытку.",
      "Audioverwerking mislukt. Probeer het opnieuw."}},
    {"error.server",
     {"Service temporarily unavailable. Please try again later.", "服务暂时不可用，请稍后重试",
      "服務暫時無法使用，請稍後重試",
      "サービスは一時的に利用できません。しばらくしてから再試行してください。",
      "서비스를 일시적으로 사용할 수 없습니다. 잠시 후 다시 시도하세요.",
      "Service temporairement indisponible. Veuillez réessayer plus tard.",
      "Dienst vorübergehend nicht verfügbar. Bitte versuchen Sie es später erneut.",
      "Servicio no disponible temporalmente. Inténtelo más tarde.",
      "Servizio temporaneamente non disponibile. Riprova più tardi.",
      "Serviço temporariamente indisponível. Tente novamente mais tarde.",
      "Сервис временно недоступен. Повторите попытку позже.",
      "Dienst tijdelijk niet beschikbaar. Probeer het later opnieuw."}},
    {"error.file_too_large",
     {"The file is too large for {provider}: {size} MB, at most {limit} MB are accepted.",
      "文件对 {provider} 来说太大：{size} MB，最多接受 {limit} MB。",
      "檔案對 {provider} 來說太大：{size} MB，最多接受 {limit} MB。",
      "ファイルが {provider} には大きすぎます: {size} MB（上限 {limit} MB）。",
      "파일이 {provider}에 비해 너무 큽니다: {size} MB (최대 {limit} MB).",
      "Le fichier est trop volumineux pour {provider} : {size} Mo, {limit} Mo au maximum.",
      "Die Datei ist für {provider} zu groß: {size} MB, höchstens {limit} MB.",
      "El archivo es demasiado grande para {provider}: {size} MB, como máximo {limit} MB.",
      "Il file è troppo grande per {provider}: {size} MB, al massimo {limit} MB.",
      "O arquivo é grande demais para {provider}: {size} MB, no máximo {limit} MB.",
      "Файл слишком велик для {provider}: {size} МБ, не более {limit} МБ.",
      "Het bestand is te groot voor {provider}: {size} MB, maximaal {limit} MB."}},
    {"error.transcription_failed",
     {"Transcription failed: {details}", "转录失败: {details}", "轉錄失敗: {details}",
      "転写に失敗しました: {details}", "전사 실패: {details}",
      "Échec de la transcription : {details}", "Transkription fehlgeschlagen: {details}",
      "Error de transcripción: {details}", "Trascrizione fallita: {details}",
      "Falha na transcrição: {details}", "Ошибка транскрипции: {details}",
      "Transcriptie mislukt: {details}"}},
    {"failed_dictation.notification_title",
     {"Dictation failed", "听写失败", "聽寫失敗", "音声入力に失敗しました", "받아쓰기 실패",
      "Échec de la dictée", "Diktat fehlgeschlagen", "Falló el dictado", "Dettatura non riuscita",
      "Falha no ditado", "Не удалось распознать диктовку", "Dicteren mislukt"}},
    {"failed_dictation.retry",
     {"Retry", "重试", "重試", "再試行", "다시 시도", "Réessayer", "Erneut versuchen", "Reintentar",
      "Riprova", "Tentar novamente", "Повторить", "Opnieuw proberen"}},
    {"error.start.permission",
     {"Recording could not start: microphone access is needed. Allow Murmurpad to use the "
      "microphone in the sound settings (PulseAudio).",
      "录音启动失败：需要麦克风权限。请在声音设置（PulseAudio）中授权Murmurpad访问麦克风。",
      "錄音啟動失敗：需要麥克風權限。請在聲音設定（PulseAudio）中授權Murmurpad存取麥克風。",
      "録音を開始できません：マイクへのアクセスが必要です。サウンド設定（PulseAudio）で Murmurpad "
      "にマイクの使用を許可してください。",
      "녹음을 시작할 수 없습니다: 마이크 권한이 필요합니다. 사운드 설정(PulseAudio)에서 "
      "Murmurpad의 마이크 사용을 허용하세요.",
      "L'enregistrement n'a pas pu démarrer : l'accès au microphone est nécessaire. Autorisez "
      "Murmurpad à utiliser le microphone dans les paramètres du son (PulseAudio).",
      "Die Aufnahme konnte nicht starten: Mikrofonzugriff wird benötigt. Erlauben Sie Murmurpad "
      "das Mikrofon in den Toneinstellungen (PulseAudio).",
      "No se pudo iniciar la grabación: se necesita acceso al micrófono. Permita que Murmurpad use "
      "el micrófono en la configuración de sonido (PulseAudio).",
      "Impossibile avviare la registrazione: serve l'accesso al microfono. Consenti a Murmurpad di "
      "usare il microfono nelle impostazioni audio (PulseAudio).",
      "Não foi possível iniciar a gravação: é preciso acesso ao microfone. Permita que o Murmurpad "
      "use o microfone nas configurações de som (PulseAudio).",
      "Не удалось начать запись: нужен доступ к микрофону. Разрешите Murmurpad использовать "
      "микрофон в настройках звука (PulseAudio).",
      "Opname kon niet starten: toegang tot de microfoon is nodig. Sta Murmurpad de microfoon toe "
      "in de geluidsinstellingen (PulseAudio)."}},
    {"error.start.no_device",
     {"Recording could not start: no usable microphone was found. Please check the microphone "
      "connection.",
      "录音启动失败：未找到可用的麦克风设备。请检查麦克风连接。",
      "錄音啟動失敗：未找到可用的麥克風裝置。請檢查麥克風連接。",
      "録音を開始できません：使用できるマイクが見つかりません。マイクの接続を確認してください。",
      "녹음을 시작할 수 없습니다: 사용할 수 있는 마이크를 찾지 못했습니다. 마이크 연결을 "
      "확인하세요.",
      "L'enregistrement n'a pas pu démarrer : aucun microphone utilisable n'a été trouvé. Vérifiez "
      "la connexion du microphone.",
      "Die Aufnahme konnte nicht starten: Kein nutzbares Mikrofon gefunden. Bitte prüfen Sie den "
      "Anschluss des Mikrofons.",
      "No se pudo iniciar la grabación: no se encontró ningún micrófono utilizable. Compruebe la "
      "conexión del micrófono.",
      "Impossibile avviare la registrazione: nessun microfono utilizzabile trovato. Controlla il "
      "collegamento del microfono.",
      "Não foi possível iniciar a gravação: nenhum microfone utilizável foi encontrado. Verifique "
      "a conexão do microfone.",
      "Не удалось начать запись: подходящий микрофон не найден. Проверьте подключение микрофона.",
      "Opname kon niet starten: er is geen bruikbare microfoon gevonden. Controleer de aansluiting "
      "van de microfoon."}},
    {"error.start.busy",
     {"Recording could not start: the microphone is in use by another application. Close other "
      "audio applications and try again.",
      "录音启动失败：麦克风正被其他应用使用。请关闭其他音频应用后重试。",
      "錄音啟動失敗：麥克風正被其他應用程式使用。請關閉其他音訊應用程式後重試。",
      "録音を開始できません：マイクは別のアプリで使用中です。ほかのオーディオアプリを閉じてから再試"
      "行してください。",
      "녹음을 시작할 수 없습니다: 다른 앱이 마이크를 사용 중입니다. 다른 오디오 앱을 닫고 다시 "
      "시도하세요.",
      "L'enregistrement n'a pas pu démarrer : le microphone est utilisé par une autre application. "
      "Fermez les autres applications audio et réessayez.",
      "Die Aufnahme konnte nicht starten: Das Mikrofon wird von einer anderen Anwendung benutzt. "
      "Schließen Sie andere Audioanwendungen und versuchen Sie es erneut.",
      "No se pudo iniciar la grabación: otra aplicación está usando el micrófono. Cierre las demás "
      "aplicaciones de audio e inténtelo de nuevo.",
      "Impossibile avviare la registrazione: il microfono è usato da un'altra applicazione. Chiudi "
      "le altre applicazioni audio e riprova.",
      "Não foi possível iniciar a gravação: o microfone está em uso por outro aplicativo. Feche os "
      "outros aplicativos de áudio e tente novamente.",
      "Не удалось начать запись: микрофон занят другим приложением. Закройте другие "
      "аудиоприложения и повторите попытку.",
      "Opname kon niet starten: de microfoon wordt door een andere toepassing gebruikt. Sluit "
      "andere audiotoepassingen en probeer het opnieuw."}},
    {"error.start.not_ready",
     {"Recording could not start: the audio system is not ready. Please try again shortly.",
      "录音启动失败：音频系统未就绪。请稍后重试。", "錄音啟動失敗：音訊系統未就緒。請稍後重試。",
      "録音を開始できません：オーディオシステムの準備ができていません。しばらくしてから再試行してく"
      "ださい。",
      "녹음을 시작할 수 없습니다: 오디오 시스템이 준비되지 않았습니다. 잠시 후 다시 시도하세요.",
      "L'enregistrement n'a pas pu démarrer : le système audio n'est pas prêt. Réessayez dans un "
      "instant.",
      "Die Aufnahme konnte nicht starten: Das Audiosystem ist nicht bereit. Bitte versuchen Sie es "
      "gleich noch einmal.",
      "No se pudo iniciar la grabación: el sistema de audio no está listo. Inténtelo de nuevo en "
      "un momento.",
      "Impossibile avviare la registrazione: il sistema audio non è pronto. Riprova tra poco.",
      "Não foi possível iniciar a gravação: o sistema de áudio não está pronto. Tente novamente em "
      "instantes.",
      "Не удалось начать запись: аудиосистема не готова. Повторите попытку чуть позже.",
      "Opname kon niet starten: het audiosysteem is niet klaar. Probeer het zo meteen opnieuw."}},
    {"error.start.failed",
     {"Recording could not start: {details}", "录音启动失败: {details}", "錄音啟動失敗: {details}",
      "録音を開始できません: {details}", "녹음을 시작할 수 없습니다: {details}",
      "L'enregistrement n'a pas pu démarrer : {details}",
      "Die Aufnahme konnte nicht starten: {details}", "No se pudo iniciar la grabación: {details}",
      "Impossibile avviare la registrazione: {details}",
      "Não foi possível iniciar a gravação: {details}", "Не удалось начать запись: {details}",
      "Opname kon niet starten: {details}"}},
    {"provider.groq", {"Groq", "Groq", "Groq", "Groq", "Groq", {}, {}, {}, {}, {}, {}, {}}},
    {"provider.qwen",
     {"Qwen ASR", "通义千问", "通義千問", "Qwen ASR", "Qwen ASR", {}, {}, {}, {}, {}, {}, {}}},
    {"provider.mistral",
     {"Mistral", "Mistral", "Mistral", "Mistral", "Mistral", {}, {}, {}, {}, {}, {}, {}}},
    {"provider.assemblyai",
     {"AssemblyAI",
      "AssemblyAI",
      "AssemblyAI",
      "AssemblyAI",
      "AssemblyAI",
      {},
      {},
      {},
      {},
      {},
      {},
      {}}},
    {"provider.volcanoengine",
     {"Volcano Engine",
      "火山引擎",
      "火山引擎",
      "Volcano Engine",
      "볼케이노 엔진",
      {},
      {},
      {},
      {},
      {},
      {},
      {}}},
    {"provider.elevenlabs",
     {"ElevenLabs",
      "ElevenLabs",
      "ElevenLabs",
      "ElevenLabs",
      "ElevenLabs",
      {},
      {},
      {},
      {},
      {},
      {},
      {}}},
    {"provider.soniox", {"Soniox", "Soniox", "Soniox", {}, {}, {}, {}, {}, {}, {}, {}, {}}},
    {"provider.local",
     {"Local Models", "本地模型", "本地模型", {}, {}, {}, {}, {}, {}, {}, {}, {}}},
    {"language.auto",
     {"Auto Detect", "自动检测", "自動檢測", "自動検出", "자동 감지", "Détection automatique",
      "Automatische Erkennung", "Detección automática", "Rilevamento automatico",
      "Detecção automática", "Автоопределение", "Automatische detectie"}},
    {"quitConfirmation.title",
     {"Release Local Model Memory?",
      "释放本地模型内存？",
      "釋放本地模型記憶體？",
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {}}},
    {"quitConfirmation.message",
     {"You are using a local speech model. Would you like to enable auto-release of model memory "
      "to save resources when the app is idle?",
      "您正在使用本地语音模型。是否启用空闲时自动释放模型内存以节省资源？",
      "您正在使用本地語音模型。是否啟用空閒時自動釋放模型記憶體以節省資源？",
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {},
      {}}},
    {"quitConfirmation.enableAndQuit",
     {"Enable & Quit", "启用并退出", "啟用並退出", {}, {}, {}, {}, {}, {}, {}, {}, {}}},
    {"quitConfirmation.justQuit",
     {"Just Quit", "直接退出", "直接退出", {}, {}, {}, {}, {}, {}, {}, {}, {}}},
    {"quitConfirmation.cancel", {"Cancel", "取消", "取消", {}, {}, {}, {}, {}, {}, {}, {}, {}}},
};

// The tray's and the file dialogs' texts in the page languages whose other back-end texts stand
// in English.
constexpr std::array<std::string_view, 2> kTrayOnlyLanguages = {"ar", "hi"};

// One key with a text for each code in kTrayOnlyLanguages, in the order of that array: column 0 is
// Arabic, column 1 is Hindi. Having a table of their own, these languages need no column in
// kTexts, and a key without a row here is looked up there instead.
struct TrayTextRow {
  std::string_view key;
  std::array<std::string_view, kTrayOnlyLanguages.size()> texts;
};

// Each "tray." key of kTexts has a row here, and so have the three "dialog." keys. A new key of
// these groups needs a row in both tables: with a row in kTexts alone, Arabic and Hindi would show
// the English text. Both cells must be filled, because tray_only_text returns a cell without
// checking it for emptiness. The order of the rows differs from kTexts and does not matter, since
// rows are found by key.
constexpr TrayTextRow kTrayTexts[] = {
    {"dialog.open_file", {"فتح ملف", "फ़ाइल खोलें"}},
    {"dialog.open_folder", {"فتح مجلد", "फ़ोल्डर खोलें"}},
    {"dialog.save_file", {"حفظ ملف", "फ़ाइल सहेजें"}},
    {"tray.menu.home", {"الرئيسية", "होम"}},
    {"tray.menu.show_settings", {"الإعدادات العامة", "सामान्य सेटिंग्स"}},
    {"tray.menu.show_history", {"السجل", "इतिहास"}},
    {"tray.menu.achievements_unlocked", {"تم فتح إنجازات", "उपलब्धियाँ अनलॉक हुईं"}},
    {"tray.menu.model_provider", {"مزوّد النموذج", "मॉडल प्रदाता"}},
    {"tray.menu.current", {"الحالي", "वर्तमान"}},
    {"tray.menu.no_api_key", {"لا يوجد مفتاح API", "कोई API कुंजी नहीं"}},
    {"tray.menu.local_unavailable", {"غير متاح في هذا الإصدار", "इस बिल्ड में उपलब्ध नहीं"}},
    {"tray.menu.input_language", {"لغة الإدخال", "इनपुट भाषा"}},
    {"tray.menu.target_language", {"ترجمة Google", "Google अनुवाद"}},
    {"tray.menu.start_recording", {"بدء التسجيل", "रिकॉर्डिंग शुरू करें"}},
    {"tray.menu.finish_recording", {"إنهاء التسجيل", "रिकॉर्डिंग पूरी करें"}},
    {"tray.menu.cancel_recording", {"إلغاء التسجيل", "रिकॉर्डिंग रद्द करें"}},
    {"tray.menu.retranscribe", {"إعادة التفريغ (تصحيح)", "दोबारा लिप्यंतरण (सुधार)"}},
    {"tray.menu.paste_last_result", {"لصق النتيجة الأخيرة", "अंतिम परिणाम चिपकाएँ"}},
    {"tray.menu.autostart", {"التشغيل التلقائي", "स्वतः प्रारंभ"}},
    {"tray.menu.enable_autostart", {"تفعيل التشغيل التلقائي", "स्वतः प्रारंभ चालू करें"}},
    {"tray.menu.disable_autostart", {"تعطيل التشغيل التلقائي", "स्वतः प्रारंभ बंद करें"}},
    {"tray.menu.auto_enter", {"الإدخال التلقائي", "स्वतः Enter"}},
    {"tray.menu.enable_auto_enter", {"تفعيل الإدخال التلقائي", "स्वतः Enter चालू करें"}},
    {"tray.menu.disable_auto_enter", {"تعطيل الإدخال التلقائي", "स्वतः Enter बंद करें"}},
    {"tray.menu.ai_polishing", {"التحسين بالذكاء الاصطناعي", "AI सुधार"}},
    {"tray.menu.shortcuts", {"الاختصارات", "शॉर्टकट"}},
    {"tray.menu.status_on", {"تشغيل", "चालू"}},
    {"tray.menu.status_off", {"إيقاف", "बंद"}},
    {"tray.menu.support", {"الدعم / الملاحظات", "सहायता / प्रतिक्रिया"}},
    {"tray.menu.wechat_group", {"الانضمام إلى مجموعة WeChat", "WeChat समूह से जुड़ें"}},
    {"tray.menu.discord", {"الانضمام إلى Discord", "Discord से जुड़ें"}},
    {"tray.menu.check_for_updates", {"البحث عن تحديثات", "अपडेट जाँचें"}},
    {"tray.menu.quit", {"إنهاء", "बाहर निकलें"}},
    {"tray.tooltip.ready", {"Murmurpad - جاهز", "Murmurpad - तैयार"}},
    {"tray.tooltip.recording", {"🔴 جارٍ التسجيل...", "🔴 रिकॉर्ड हो रहा है..."}},
    {"tray.tooltip.transcribing",
     {"🤖 جارٍ التفريغ...",
      "🤖 लिप्यंतरण हो रहा है..."}},
    {"tray.tooltip.invalid_audio",
     {"⚠️ صوت غير صالح - لم يُكتشف سوى الصمت",
      "⚠️ अमान्य ऑडियो - केवल मौन मिला"}},
};

// One target language with its name in each interface language. `code` must be written with
// hyphens, because looked-up codes have their underscores replaced before the comparison, so a row
// spelt "zh_TW" could never match. The labels use the column order of kTexts but not its fallback:
// target_language_label returns the chosen cell as it is, so no cell may be left empty.
struct LabelRow {
  std::string_view code;
  std::array<std::string_view, kLanguageCount> labels;
};

// Most languages stand here without a region, so "pt-BR" reaches its row through the part before
// the hyphen. Chinese is listed only with a region, as "zh-CN" and "zh-TW"; plain "zh" and "zh-HK"
// find no row and are shown as given. The row "none" stands for automatic detection and also
// serves the other words listed in label_for. Its texts are those of "language.auto" with a globe
// in front, so a change to one of the two rows usually concerns the other as well.
constexpr LabelRow kTargetLabels[] = {
    {"ar",
     {"Arabic", "阿拉伯语", "阿拉伯語", "アラビア語", "아랍어", "Arabe", "Arabisch", "Árabe",
      "Arabo", "Árabe", "Арабский", "Arabisch"}},
    {"de",
     {"German", "德语", "德語", "ドイツ語", "독일어", "Allemand", "Deutsch", "Alemán", "Tedesco",
      "Alemão", "Немецкий", "Duits"}},
    {"en",
     {"English", "英语", "英語", "英語", "영어", "Anglais", "Englisch", "Inglés", "Inglese",
      "Inglês", "Английский", "Engels"}},
    {"es",
     {"Spanish", "西班牙语", "西班牙語", "スペイン語", "스페인어", "Espagnol", "Spanisch",
      "Español", "Spagnolo", "Espanhol", "Испанский", "Spaans"}},
    {"fr",
     {"French", "法语", "法語", "フランス語", "프랑스어", "Français", "Französisch", "Francés",
      "Francese", "Francês", "Французский", "Frans"}},
    {"hi",
     {"Hindi", "印地语", "印地語", "ヒンディー語", "힌디어", "Hindi", "Hindi", "Hindi", "Hindi",
      "Hindi", "Хинди", "Hindi"}},
    {"it",
     {"Italian", "意大利语", "意大利語", "イタリア語", "이탈리아어", "Italien", "Italienisch",
      "Italiano", "Italiano", "Italiano", "Итальянский", "Italiaans"}},
    {"ja",
     {"Japanese", "日语", "日語", "日本語", "일본어", "Japonais", "Japanisch", "Japonés",
      "Giapponese", "Japonês", "Японский", "Japans"}},
    {"ko",
     {"Korean", "韩语", "韓語", "韓国語", "한국어", "Coréen", "Koreanisch", "Coreano", "Coreano",
      "Coreano", "Корейский", "Koreaans"}},
    {"none",
     {"🌐 Auto Detect", "🌐 自动检测", "🌐 自動檢測", "🌐 自動検出", "🌐 자동 감지",
      "🌐 Détection automatique", "🌐 Automatische Erkennung", "🌐 Detección automática",
      "🌐 Rilevamento automatico", "🌐 Detecção automática", "🌐 Автоопределение",
      "🌐 Automatische detectie"}},
    {"pt",
     {"Portuguese", "葡萄牙语", "葡萄牙語", "ポルトガル語", "포르투갈어", "Portugais",
      "Portugiesisch", "Portugués", "Portoghese", "Português", "Португальский", "Portugees"}},
    {"ru",
     {"Russian", "俄语", "俄語", "ロシア語", "러시아어", "Russe", "Russisch", "Ruso", "Russo",
      "Russo", "Русский", "Russisch"}},
    {"th",
     {"Thai", "泰语", "泰語", "タイ語", "태국어", "Thaï", "Thailändisch", "Tailandés", "Tailandese",
      "Tailandês", "Тайский", "Thais"}},
    {"vi",
     {"Vietnamese", "越南语", "越南語", "ベトナム語", "베트남어", "Vietnamien", "Vietnamesisch",
      "Vietnamita", "Vietnamita", "Vietnamita", "Вьетнамский", "Vietnamees"}},
    {"zh-CN",
     {"Chinese (Simplified)", "中文（简体）", "中文（簡體）", "中国語（簡体字）", "중국어(간체)",
      "Chinois (Simplifié)", "Chinesisch (Vereinfacht)", "Chino (Simplificado)",
      "Cinese (Semplificato)", "Chinês (Simplificado)", "Китайский (Упрощенный)",
      "Chinees (Vereenvoudigd)"}},
    {"zh-TW",
     {"Chinese (Traditional)", "中文（繁体）", "中文（繁體）", "中国語（繁体字）", "중국어(번체)",
      "Chinois (Traditionnel)", "Chinesisch (Traditionell)", "Chino (Tradicional)",
      "Cinese (Tradizionale)", "Chinês (Tradicional)", "Китайский (Традиционный)",
      "Chinees (Traditioneel)"}},
};

// What follows this prefix is a language code, not part of a table key:
// "tray.menu.target_languages.de" asks for the label of "de". The plural and the final dot keep
// such keys apart from "tray.menu.target_language", which is an ordinary row of kTexts.
constexpr std::string_view kTargetLabelKeyPrefix = "tray.menu.target_languages.";

// The index of an exactly written interface language; English for every other text.
std::size_t text_language_index(std::string_view language) {
  // Starts at 1 because index 0 is the answer both for English and for no match, so comparing
  // entry 0 would change nothing. The comparison allows no other letter case, no underscore for a
  // hyphen and no extra region. A code such as "fr-CA" that is not listed as such gives 0 here,
  // whereas label_table_index would go on to try "fr".
  for (std::size_t i = 1; i < kLanguageCount; ++i) {
    if (kUiLanguages[i] == language) return i;
  }
  return 0;
}

// Unlike text_language_index, this tells "not listed" apart from "listed at 0". label_table_index
// depends on the difference: a match at 0 ends its search, while nullopt makes it try the shorter
// code.
std::optional<std::size_t> exact_language_index(std::string_view language) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (kUiLanguages[i] == language) return i;
  }
  return std::nullopt;
}

// Replaces each underscore, not just the first, so that "zh_TW" and "zh-TW" reach the same row.
// Letter case and surrounding white space are left alone; target_language_label trims before it
// calls this. The result is a new string, which the caller must keep for as long as it uses views
// into it.
std::string hyphenated(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The label table of an interface language: exact, else the part before the first hyphen, else
// English.
std::size_t label_table_index(std::string_view ui_language) {
  // Held in a local variable because the shortened code below is a view into it and must not
  // outlive it.
  const std::string code = hyphenated(ui_language);
  // The full code goes first, so that a regional variant with a column of its own is not reduced
  // to the language before its hyphen. The index is dereferenced only when the optional is filled,
  // and an index of 0 counts as a match too, since the test is for presence and not for the
  // number.
  if (auto index = exact_language_index(code)) return *index;
  // Only the first hyphen counts: "fr-CA" is tried as "fr", and a code with three parts is cut
  // straight to its first part, without trying the first two together. A code without a hyphen
  // skips this step, as there is nothing left to shorten.
  if (const std::size_t dash = code.find('-'); dash != std::string::npos) {
    if (auto index = exact_language_index(std::string_view(code).substr(0, dash))) return *index;
  }
  // Letter case is not folded on the way, so a code that differs from the list only in case ends
  // here and gets the English labels. This is stricter than the matching of target codes in
  // find_label.
  return 0;
}

// Finds the row of a target code, or null when there is none. The pointer refers to the constant
// table, so it stays valid for the whole run and nobody has to release it. Callers must test it
// before they read a label. No part of the code is cut off here; shortening at a hyphen is left to
// label_for.
const LabelRow* find_label(std::string_view code) {
  for (const LabelRow& row : kTargetLabels) {
    if (row.code == code) return &row;
  }
  // Runs only when no row matched exactly. "ZH-tw" fails in the first loop and finds "zh-TW" here.
  // A second loop, instead of one loose comparison, keeps an exact match ahead of a loose one
  // whatever the order of the rows. Two rows whose codes differ only in case would make the result
  // of this loop depend on their order.
  for (const LabelRow& row : kTargetLabels) {
    if (unicode::ascii_iequals(row.code, code)) return &row;
  }
  return nullptr;
}

// Expects the same trimmed, hyphenated code twice: as written in `code` and lower-cased in
// `lower`. It tries the whole code, then the words that mean automatic detection, then the part
// before the first hyphen. Null means that none of them has a row, and target_language_label then
// shows the code itself.
const LabelRow* label_for(std::string_view code, std::string_view lower) {
  // Has to come before the code is shortened: "zh-TW" is found here, while its first part "zh" has
  // no row and would lose the label.
  if (const LabelRow* row = find_label(code)) return row;
  // These words must be written in lower case, because they are compared with `lower` and not with
  // `code`. "Auto" arrives as "auto" and matches, but an entry spelt "Auto" in this list never
  // could. The whole word has to match; "automatic" is not taken for "auto".
  static constexpr std::string_view kAutomatic[] = {"none", "auto",   "same",
                                                    "keep", "source", "original"};
  if (std::find(std::begin(kAutomatic), std::end(kAutomatic), lower) != std::end(kAutomatic)) {
    // Depends on the row "none" in kTargetLabels. Without that row this would return null, and a
    // setting of "auto" would appear as the bare word instead of the label with the globe.
    return find_label("none");
  }
  if (const std::size_t dash = code.find('-'); dash != std::string_view::npos) {
    // The last attempt, whose result is returned even when it is null: "pt-BR" becomes "pt" and
    // gives the Portuguese row, while "zh-HK" becomes "zh" and gives null. The call goes to
    // find_label, not back to label_for, so the shortened code is not compared with the words for
    // automatic detection.
    return find_label(code.substr(0, dash));
  }
  // Reached by a code without a hyphen that has no row, such as "zh" or "sv".
  return nullptr;
}

// Answers only when the language and the key both belong to the small table. The two nullopt
// results come from different cases, another language or a key without a row here, but have the
// same effect: translate_ui_text carries on with its general lookup. The view returned points to a
// literal and so stays valid.
std::optional<std::string_view> tray_only_text(std::string_view key, std::string_view language) {
  // The code has to match exactly: "ar" is found, while "AR" or "ar-EG" is not and goes on to the
  // general lookup.
  const auto at = std::find(kTrayOnlyLanguages.begin(), kTrayOnlyLanguages.end(), language);
  if (at == kTrayOnlyLanguages.end()) return std::nullopt;
  // The distance from the start of the array is the column. For "hi" it is 1, so the key
  // "tray.menu.status_on" returns texts[1], the Hindi word. The cast is needed because the
  // difference of two iterators is signed, while the array index is not.
  const auto column = static_cast<std::size_t>(at - kTrayOnlyLanguages.begin());
  for (const TrayTextRow& row : kTrayTexts) {
    if (row.key == key) return row.texts[column];
  }
  // Example: "error.timeout" in "ar" ends here, as the small table holds only tray and dialog
  // keys, and the user then gets the text of the main table.
  return std::nullopt;
}

}  // namespace

// Returns a string of its own on each path, so the views passed in need to live only for the call.
// There is no separate sign of failure: an unlisted language gives English, and an unknown key
// comes back unchanged. Placeholders are not filled in: "error.transcription_failed" still
// contains {details} when it is returned, and replacing it is left to the caller.
std::string translate_ui_text(std::string_view key, std::string_view language) {
  // Must come before the language is turned into an index, because text_language_index makes no
  // difference between "ar", "hi" and an unknown code. Asked later, the tray would show English in
  // both languages although their texts exist.
  if (std::optional<std::string_view> text = tray_only_text(key, language)) {
    return std::string(*text);
  }
  const std::size_t index = text_language_index(language);
  // Keys with this prefix have no rows in kTexts, so without this branch the search below would
  // end in the raw key. The branch returns in any case, so a row added to kTexts under this prefix
  // would never be read.
  if (key.starts_with(kTargetLabelKeyPrefix)) {
    // Passes on the listed code and not the caller's `language`, so an unlisted code has already
    // become English and is not shortened at its hyphen. The same code given directly to
    // target_language_label may therefore find a language that it does not find here. A key that
    // ends right after the prefix leaves an empty code and gives an empty text.
    return target_language_label(kUiLanguages[index], key.substr(kTargetLabelKeyPrefix.size()));
  }
  for (const TextRow& row : kTexts) {
    if (row.key != key) continue;
    // An empty cell means that the language has no text of its own, not that the text is meant to
    // be blank. For "provider.local" in Japanese, texts[3] is empty, so the next line returns
    // texts[0], "Local Models". For "tray.menu.quit" in Japanese, texts[3] is filled and returned
    // at once.
    if (!row.texts[index].empty()) return std::string(row.texts[index]);
    return std::string(row.texts[0]);
  }
  // A key without a row is shown by its own name, so a misspelt key turns up on screen as
  // something like "tray.menu.qiut". Callers cannot rely on an empty result to notice it.
  return std::string(key);
}

// Resolves two codes independently: `ui_language` picks the column and `code` picks the row.
// Example: "pt_BR" becomes "pt-BR", has no row as a whole, is shortened to "pt", and in the French
// column yields "Portugais". A code without a row is returned as text, so a language unknown to
// the table still shows something the user can recognise.
std::string target_language_label(std::string_view ui_language, std::string_view code) {
  const std::string_view trimmed = unicode::trim(code);
  // A blank code gives an empty label, not the one for automatic detection; that label needs one
  // of the words listed in label_for, such as "none" or "auto". Returning here also keeps empty
  // text away from the lookups below.
  if (trimmed.empty()) return {};
  const std::string hyphens = hyphenated(trimmed);
  // Made from the hyphenated text, so that both arguments of label_for describe the same code and
  // differ only in letter case. Both strings stay alive until the function returns, as label_for
  // takes only views of them.
  const std::string lower = unicode::ascii_lower(hyphens);
  // A column is found for any input, because an unmatched interface language gives 0. Only the row
  // can be missing, so only the row is tested before the label is read.
  const std::size_t table = label_table_index(ui_language);
  if (const LabelRow* row = label_for(hyphens, lower)) return std::string(row->labels[table]);
  // Returns the trimmed original and not the hyphenated copy: " xx_YY " is shown as "xx_YY", with
  // its underscore and letter case kept.
  return std::string(trimmed);
}

// Builds the key from the provider's identifier, so a new provider needs a row
// "provider.<identifier>" in kTexts; until it has one, the raw key is shown as its name. In French
// and the other languages whose cells are empty in these rows, the English name is returned.
// Arabic and Hindi have no provider rows in their small table and get the English name as well.
std::string localized_provider_name(ApiProvider provider) {
  return translate_ui_text("provider." + std::string(api_provider_id(provider)),
                           current_ui_language());
}

// Gathers the five texts of the quit dialog in the current interface language. In kTexts these
// keys are filled for English and the two Chinese columns only, so in Japanese the title is
// "Release Local Model Memory?", taken from column 0. The keys mix upper and lower case and must
// be spelt here exactly as in the table, otherwise the dialog would show the key.
QuitConfirmationTexts quit_confirmation_texts() {
  QuitConfirmationTexts texts;
  // current_ui_language returns a copy, which lives until the end of the statement. That is long
  // enough, because translate_ui_text hands back a string of its own and keeps no view of the
  // language.
  texts.title = translate_ui_text("quitConfirmation.title", current_ui_language());
  texts.message = translate_ui_text("quitConfirmation.message", current_ui_language());
  texts.enable_and_quit =
      translate_ui_text("quitConfirmation.enableAndQuit", current_ui_language());
  texts.just_quit = translate_ui_text("quitConfirmation.justQuit", current_ui_language());
  texts.cancel = translate_ui_text("quitConfirmation.cancel", current_ui_language());
  return texts;
}

}  // namespace murmurpad::core
