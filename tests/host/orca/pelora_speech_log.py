"""Orca's speech server for tests: writes each utterance to a file instead of a voice.

Orca loads it as its speech factory (speechServerFactory); the file is $PELORA_SPEECH_LOG, one
utterance a line, so a test can wait for what a listener would hear.
"""

import os
import threading

from orca import speechserver

_lock = threading.Lock()


def _write(kind, text):
    path = os.environ.get("PELORA_SPEECH_LOG")
    if not path:
        return
    # One line per utterance: a line break inside a text would split it.
    line = "%s\t%s\n" % (kind, " ".join(str(text).split()))
    with _lock, open(path, "a", encoding="utf-8") as f:
        f.write(line)
        f.flush()


class SpeechServer(speechserver.SpeechServer):
    _server = None

    @staticmethod
    def getFactoryName():
        return "Pelora speech log"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer._server is None:
            SpeechServer._server = SpeechServer()
        return SpeechServer._server

    @staticmethod
    def shutdownActiveServers():
        SpeechServer._server = None

    def getInfo(self):
        return [self.getFactoryName(), "log"]

    def getVoiceFamilies(self):
        return []

    def speak(self, text=None, acss=None, interrupt=True):
        if text:
            _write("say", text)

    def speakCharacter(self, character, acss=None):
        _write("char", character)

    def speakKeyEvent(self, event, acss=None):
        name = getattr(event, "event_string", "") or ""
        _write("key", name)

    def sayAll(self, utteranceIterator, progressCallback):
        for context, acss in utteranceIterator:
            _write("say", context.utterance)

    def stop(self):
        pass

    def shutdown(self):
        pass

    def reset(self, text=None, acss=None):
        pass

    def updateCapitalizationStyle(self):
        pass

    def updatePunctuationLevel(self):
        pass

    def increaseSpeechRate(self, step=5):
        pass

    def decreaseSpeechRate(self, step=5):
        pass

    def increaseSpeechPitch(self, step=0.5):
        pass

    def decreaseSpeechPitch(self, step=0.5):
        pass

    def increaseSpeechVolume(self, step=0.5):
        pass

    def decreaseSpeechVolume(self, step=0.5):
        pass
