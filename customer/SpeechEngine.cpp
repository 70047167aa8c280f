#include "SpeechEngine.h"

#include <espeak-ng/speak_lib.h>

#include <cstdlib>
#include <mutex>

namespace {

struct TLibrary
{
    std::mutex Lock;
    int SampleRate = 0; // once initialised with the Mandarin voice chosen
    bool Initialised = false;
    bool EndRegistered = false;
};

TLibrary& Library()
{
    static TLibrary library;
    return library;
}

void EndLibrary()
{
    TLibrary& library = Library();
    // A voice thread left behind at the end (held by a sound server that never answers) may still
    // be inside the library: then it is left as it is.
    std::unique_lock<std::mutex> lock(library.Lock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (library.Initialised)
        espeak_Terminate();
    library.Initialised = false;
    library.SampleRate = 0;
}

// Where the synthesis running on this thread collects its samples, and how it learns to stop.
struct TCollect
{
    std::vector<qint16>* Samples = nullptr;
    const std::atomic<quint64>* Newest = nullptr;
    quint64 Generation = 0;
};
thread_local TCollect* t_collect = nullptr;

// The library's callback, on the synthesising thread: keeps the samples; a non-zero return stops
// the synthesis once a newer sentence (or the end) has been asked for.
int Collect(short* wav, int count, espeak_EVENT*)
{
    TCollect* c = t_collect;
    if (!c)
        return 1;
    if (wav && count > 0)
        c->Samples->insert(c->Samples->end(), wav, wav + count);
    return c->Newest->load() == c->Generation ? 0 : 1;
}

} // namespace

int SpeechEngine::SampleRate()
{
    TLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.Lock);
    if (library.Initialised)
        return library.SampleRate;
    const QByteArray folder = DataFolder();
    // Without the flag a library that finds no data ends the program.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, folder.isEmpty() ? nullptr : folder.constData(),
                                       espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0)
        return 0;
    library.Initialised = true;
    if (!library.EndRegistered)
        library.EndRegistered = std::atexit(&EndLibrary) == 0;
    espeak_SetSynthCallback(&Collect);
    library.SampleRate = espeak_SetVoiceByName("cmn") == EE_OK ? rate : 0;
    return library.SampleRate;
}

bool SpeechEngine::Synthesise(const QString& sentence, std::vector<qint16>& samples, const std::atomic<quint64>& newest,
                              quint64 generation)
{
    TCollect collect;
    collect.Samples = &samples;
    collect.Newest = &newest;
    collect.Generation = generation;
    const QByteArray text = sentence.toUtf8();
    {
        std::lock_guard<std::mutex> library(Library().Lock);
        t_collect = &collect;
        espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
        t_collect = nullptr;
    }
    return newest.load() == generation;
}
