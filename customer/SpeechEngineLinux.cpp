#include "SpeechEngine.h"

// The distribution installs the voice data where the library looks by itself.
QByteArray SpeechEngine::DataFolder()
{
    return QByteArray();
}
