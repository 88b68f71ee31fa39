// What the first break sound costs now that audio is an engine plugin (data/engine/audio.so,
// loaded on first use): one run per process, since a process loads the plugin once. Prints
// one line of milliseconds (steady clock) for the engine's real stand-in and plugin:
//   load    preload() to the plugin loaded and checked (the loader's thread, then the
//           event loop), "-" in the mode "cold";
//   first   the first playAsset, from the call until it completes (playback started, or
//           at once without an audio output): in "cold" it includes the load;
//   second  a second playAsset of the same sound.
// Run it under tests/support/desktop_session.sh (see bench/README.md).

#include "engine/platform/qt/lazy_audio_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorotask.h>

using namespace lumivo;

namespace {

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

QCoro::Task<int> measure(LazyAudioPlayerFactory& audio, bool preload) {
    QElapsedTimer timer;
    std::string load = "-";
    if (preload) {
        timer.start();
        audio.preload();
        co_await audio.factory();
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", msSince(timer));
        load = text;
    }
    const std::unique_ptr<AudioPlayer> player = audio.create();
    co_await player->setReleaseMode(ReleaseMode::stopAndKeep);
    try {
        timer.start();
        co_await player->playAsset("audio/break_end.wav");
        const double first = msSince(timer);
        co_await player->stop();
        timer.start();
        co_await player->playAsset("audio/break_end.wav");
        const double second = msSince(timer);
        std::printf("%s load %s first %.1f second %.1f\n", preload ? "preloaded" : "cold",
                    load.c_str(), first, second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "first_sound: %s\n", e.what());
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool preload = argc > 1 && std::strcmp(argv[1], "preloaded") == 0;
    if (argc > 1 && !preload && std::strcmp(argv[1], "cold") != 0) {
        std::fprintf(stderr, "usage: first_sound [cold|preloaded] [plugin]\n");
        return 2;
    }
    const char* plugin = argc > 2 ? argv[2] : LUMIVO_AUDIO_PLUGIN;
    QGuiApplication application(argc, argv);
    // The asset folder the program's data/bundle has: <folder>/assets/audio/*.wav.
    LazyAudioPlayerFactory audio(plugin, LUMIVO_SOURCE_DIR);
    int result = 1;
    QTimer::singleShot(0, [&] {
        QCoro::connect(measure(audio, preload), &application, [&](int code) {
            result = code;
            QCoreApplication::quit();
        });
    });
    QGuiApplication::exec();
    return result;
}
