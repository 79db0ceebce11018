// What the game writes, written out once for every suite: the data files'
// contents, the file set-up's screens and the title menu. Header-only, so
// that the end-to-end suite, which links nothing of the in-process harness,
// shares it too.
//
// The screens take the screen clear as it shows in the captured output: the
// harness's kClear marker in-process, the real clear bytes on a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// GameData.config as the set-up and the Default layout write it: no final
// newline.
inline constexpr char kDefaultSave[] =
    "Level: 1\n"
    "Current Exp: 0\n"
    "Max Exp: 100\n"
    "Race: Undefined\n"
    "Character Name: Undefined\n"
    "Current Warp: None";

// README.txt as the set-up writes it, pinned rather than spelled out: with
// "\n" line ends, this many bytes and lines, and this 32-bit FNV-1a
// (support/checksum.h).
inline constexpr size_t kReadmeLength = 1444;
inline constexpr size_t kReadmeLines = 47;
inline constexpr uint32_t kReadmeChecksum = 1464813137u;

// The BANNED banner of the ban screen, pinned the same way.
inline constexpr size_t kBanBannerLength = 535;
inline constexpr size_t kBanBannerLines = 8;
inline constexpr uint32_t kBanBannerChecksum = 3950282403u;

// 34fsosc.config as the set-up writes it.
inline constexpr char kDefaultRecord[] = "Banned: False\nOffenses: 0\n";

// 34fsosc.config after the third offense: the first record to say
// "Banned: True", with its ban code and no final newline.
inline constexpr char kBannedRecord[] = "Banned: True\nOffenses: 3\nBan Code: HR7PLM5 (Harassment)";

// The set-up's first screen, shown whatever it finds.
inline constexpr char kCheckingFilesScreen[] =
    "[>                   ]\n"
    " Checking files...\n";

// The set-up when every data file is present.
inline std::string NoSetupNeededScreens(const std::string& clear) {
  return kCheckingFilesScreen + clear + " All files already exist. No setup needed.\n";
}

// The set-up writing files: the checking screen, then the bars with `first`,
// first - 1 and first - 2 files remaining, up to the last bar. After the
// last bar comes kSetupComplete, or one line for each file that could not be
// written.
inline std::string SetupBarScreens(const std::string& clear, int first) {
  return kCheckingFilesScreen +
         std::string("[>                   ]\n"
                     " Setting up files...\n"
                     " Files Remaining: ") +
         std::to_string(first) + "\n" + clear +
         "[======>          ]\n"
         " Setting up files...\n"
         " Files Remaining: " +
         std::to_string(first - 1) + "\n" + clear +
         "[============>      ]\n"
         " Setting up files...\n"
         " Files Remaining: " +
         std::to_string(first - 2) + "\n" + clear + "[===================>]\n";
}

inline constexpr char kSetupComplete[] = "    Setup Complete.\n";

// The set-up in a fresh folder: all three files written.
inline std::string FreshSetupScreens(const std::string& clear) {
  return SetupBarScreens(clear, 4) + kSetupComplete;
}

// What the game writes when its input ends, which is always on a prompt: a
// newline, so that the shell's own prompt starts on a line of its own.
inline constexpr char kInputEnded[] = "\n";

// The title menu from its screen clear to its prompt.
inline std::string TitleMenuScreen(const std::string& clear) {
  return clear +
         "|===================|\n"
         "| Gloamspirewarrens |\n"
         "|===================|\n"
         "1. Rekindle the Echoes (Reload Assets)\n"
         "2. Forge a New Echo (New Game)\n"
         "3. Embrace the Forgotten Path (Load Game)\n"
         "\n> ";
}
