// Sounds on a machine without an audio output (the runner gives the suite no sound server):
// playing completes promptly, says why it stayed silent, and still reports broken assets.

#include "display_test_support.h"
#include "engine/platform/qt/qt_audio_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <gtest/gtest.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// A valid 16-bit mono PCM WAV file of `frames` silent samples.
std::string silentWav(std::uint32_t frames) {
    // At 8000 Hz, 16 bits and one channel, each frame is 2 bytes: 800 frames give 1600 data bytes,
    // 0.1 s of sound.
    const std::uint32_t rate = 8000, dataBytes = frames * 2;
    std::string out;
    // Writes v little-endian, low byte first, as the WAV format requires.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    const auto u16 = [&](std::uint16_t v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    };
    out += "RIFF";
    // Counts every byte after this field: 4 for "WAVE", 24 for the fmt chunk and 8 for the data
    // header make 36. With 800 frames this gives 1636.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Bytes per second equals the rate times the 2-byte block.
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    out += std::string(dataBytes, '\0');
    return out;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    AudioPlayerTest() : player(assets.path()) {
        writeFile(assets.path() / "assets" / "audio" / "break_end.wav", silentWav(800));
        // A RIFF tag followed by junk, so the file exists but cannot be decoded.
        writeFile(assets.path() / "assets" / "audio" / "broken.wav", "RIFF\x10garbage here");
    }
    IsolatedEnvironment env;
    TempDir assets;
    QtAudioPlayer player;
};

TEST_F(AudioPlayerTest, WithoutAnAudioOutputPlayingCompletesAndSaysSo) {
    ASSERT_TRUE(QMediaDevices::audioOutputs().isEmpty())
        << "this suite expects a machine without a sound server";
    LogCapture log;
    await(player.setReleaseMode(ReleaseMode::stopAndKeep));
    await(player.stop());
    // The 5 s bound checks that playing completes without an output rather than waiting on one.
    await(player.playAsset("audio/break_end.wav"), std::chrono::seconds(5));
    EXPECT_TRUE(log.contains("No audio output; not playing audio/break_end.wav"));
    ASSERT_NE(player.effect(), nullptr);
    EXPECT_EQ(player.effect()->status(), QSoundEffect::Ready) << "the file was decoded";
    EXPECT_EQ(player.effect()->loopCount(), 1);

    // Again, with the loaded effect kept.
    log.clear();
    await(player.playAsset("audio/break_end.wav"), std::chrono::seconds(5));
    // The log was cleared, so exactly one line shows the kept effect was played again and refused
    // again.
    EXPECT_EQ(log.count("No audio output"), 1u);
}

TEST_F(AudioPlayerTest, BadAssetsFailWithPlatformError) {
    // Covers a missing file, an undecodable one, a path leaving the assets folder, an absolute
    // path and an empty one.
    const std::vector<std::string> paths = {"audio/missing.wav", "audio/broken.wav",
                                            "../outside.wav", "/etc/passwd", ""};
    for (const auto& path : paths)
        EXPECT_THROW(await(player.playAsset(path), std::chrono::seconds(5)), PlatformError) << path;
}

TEST_F(AudioPlayerTest, ReleaseFreesTheEffectAndPlayingAfterwardsStartsAfresh) {
    await(player.playAsset("audio/break_end.wav"), std::chrono::seconds(5));
    // QPointer turns null when the QSoundEffect is deleted, so it shows release destroyed the
    // effect rather than only dropping it.
    QPointer<QSoundEffect> effect = player.effect();
    ASSERT_FALSE(effect.isNull());
    await(player.release());
    EXPECT_TRUE(effect.isNull());
    EXPECT_EQ(player.effect(), nullptr);
    await(player.playAsset("audio/break_end.wav"), std::chrono::seconds(5));
    EXPECT_NE(player.effect(), nullptr);
}

} // namespace
