// The English dictionary, one file per namespace; the fallback of every other language.
import app from './app.json';
import bubble from './bubble.json';
import updater from './updater.json';
import providers from './providers.json';
import tabs from './tabs.json';
import general from './general.json';
import vocabulary from './vocabulary.json';
import permissions from './permissions.json';
import system from './system.json';
import apiSetup from './apiSetup.json';
import recording from './recording.json';
// The tray's and the invalid-audio notice's texts are the back end's (src/core/ui_texts.cpp), which
// shows them before any page loads; a back-end test holds these copies equal to them.
import tray from './tray.json';
import history from './history.json';
import welcome from './welcome.json';
import stats from './stats.json';
import common from './common.json';
import audioDevices from './audioDevices.json';
import achievements from './achievements.json';
import helpMenu from './helpMenu.json';
import onboarding from './onboarding.json';
import navigation from './navigation.json';
import notes from './notes.json';
import transcribeFile from './transcribeFile.json';
import modelManager from './modelManager.json';
import modelTestModal from './modelTestModal.json';
import apiKeyStatus from './apiKeyStatus.json';
import settingsSidebar from './settingsSidebar.json';
import triggers from './triggers.json';
import styles from './styles.json';
import providerConfig from './providerConfig.json';
import pending_output from './pending_output.json';
import error from './error.json';
import notification from './notification.json';
import audio from './audio.json';
import action from './action.json';

export const en = {
  app,
  bubble,
  updater,
  providers,
  tabs,
  general,
  vocabulary,
  permissions,
  system,
  apiSetup,
  recording,
  tray,
  history,
  welcome,
  stats,
  common,
  audioDevices,
  achievements,
  helpMenu,
  onboarding,
  navigation,
  notes,
  transcribeFile,
  modelManager,
  modelTestModal,
  apiKeyStatus,
  settingsSidebar,
  triggers,
  styles,
  providerConfig,
  pending_output,
  error,
  notification,
  audio,
  action
};
