// zuvo: the helpers zuvo-system and zuvo-speech for Node and Electron hosts.
export { configure, findHelper, installedFolders, ZuvoError } from "./helpers";
export type { HelperName, HelperOptions, ZuvoErrorCode } from "./helpers";
export { fromLocalText, toLocalText } from "./local-text";
export type { LocalText } from "./local-text";
export { appearance, bluetooth, brightness, calendar, opensWith, pdfText } from "./system";
export type { NewEvent } from "./system";
export {
  dictation,
  SpeechRecognition,
  SpeechRecognitionAlternative,
  SpeechRecognitionErrorEvent,
  SpeechRecognitionEvent,
  SpeechRecognitionResult,
  SpeechRecognitionResultList,
} from "./dictation";
export type { DictationErrorCode, DictationOptions } from "./dictation";
export type * from "./types";
