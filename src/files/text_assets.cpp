// The game's constant multi-line texts. Every line is one literal with its
// newline spelled out, so trailing spaces inside the banners survive editors
// and formatters.
#include "files/text_assets.h"

// Holds the fixed texts that other code prints or writes out whole: banners go to the console, the
// README goes through ReplaceDataFile, and one catalogue entry ends up in the ban record. The
// strings are built during program start-up, so a global initialiser in another source file must
// not count on finding them ready. Lines end in a bare newline because ReplaceDataFile turns each
// one into the platform's ending; a carriage return added here would be doubled on Windows. Each
// backslash of a drawing is typed twice, so rows that look ragged here line up when printed.
const std::string BanBanner =
    "$$$$$$$\\   $$$$$$\\  $$\\   $$\\ $$\\   $$\\ $$$$$$$$\\ $$$$$$$\\  \n"
    "$$  __$$\\ $$  __$$\\ $$$\\  $$ |$$$\\  $$ |$$  _____|$$  __$$\\ \n"
    "$$ |  $$ |$$ /  $$ |$$$$\\ $$ |$$$$\\ $$ |$$ |      $$ |  $$ |\n"
    "$$$$$$$\\ |$$$$$$$$ |$$ $$\\$$ |$$ $$\\$$ |$$$$$\\    $$ |  $$ |\n"
    "$$  __$$\\ $$  __$$ |$$ \\$$$$ |$$ \\$$$$ |$$  __|   $$ |  $$ |\n"
    "$$ |  $$ |$$ |  $$ |$$ |\\$$$ |$$ |\\$$$ |$$ |      $$ |  $$ |\n"
    "$$$$$$$  |$$ |  $$ |$$ | \\$$ |$$ | \\$$ |$$$$$$$$\\ $$$$$$$  |\n"
    "\\_______/ \\__|  \\__|\\__|  \\__|\\__|  \\__|\\________|\\_______/                                                \n";

// The leading newline leaves a blank row between the typed command and the frame; the command loop
// adds one more newline after the text.
const std::string ShopBanner =
    "\n"
    "+===========================================+\n"
    "|   /$$$$$$  /$$                            |\n"
    "| /$$__  $$| $$                             |\n"
    "| | $$  \\__/| $$$$$$$   /$$$$$$   /$$$$$$   |\n"
    "| |  $$$$$$ | $$__  $$ /$$__  $$ /$$__  $$  |\n"
    "|  \\____  $$| $$  \\ $$| $$  \\ $$| $$  \\ $$  |\n"
    "|  /$$  \\ $$| $$  | $$| $$  | $$| $$  | $$  |\n"
    "| |  $$$$$$/| $$  | $$|  $$$$$$/| $$$$$$$/  |\n"
    "|  \\______/ |__/  |__/ \\______/ | $$____/   |\n"
    "|                               | $$        |\n"
    "|                               | $$        |\n"
    "|                               |__/        |\n"
    "+===========================================+\n";

// Line 37 holds an em dash as the single Windows-1252 byte 0x97.
const std::string ReadmeText =
    "========================================\n"
    "      Gloamspirewarrens - README\n"
    "========================================\n"
    "\n"
    "Thank you for installing Gloamspirewarrens!\n"
    "This setup program has generated the core files\n"
    "required for your adventure.\n"
    "\n"
    "----------------------------------------\n"
    "FILES CREATED:\n"
    "- GameData.config\n"
    "    Stores your character progress, level, and stats.\n"
    "- SetupInfo.config\n"
    "    Marks that setup has been completed.\n"
    "- README.txt\n"
    "    This file. Do not delete it.\n"
    "- 34fsosc.config\n"
    "    Contains data about bans or offenses.\n"
    "    Editing it may corrupt game data.\n"
    "\n"
    "----------------------------------------\n"
    "IMPORTANT NOTES:\n"
    "1. Do NOT delete or modify these files unless\n"
    "   you know exactly what you are doing.\n"
    "   Removing them will force the installer\n"
    "   to re-generate assets.\n"
    "2. GameData.config contains your save data.\n"
    "   Editing it may corrupt your progress.\n"
    "3. SetupInfo.config is used to check if setup\n"
    "   has already been run.\n"
    "4. 34fsosc.config is needed for game functionality.\n"
    "\n"
    "----------------------------------------\n"
    "PORTABILITY:\n"
    "All files are stored in the same folder as\n"
    "the game executable. This makes the game\n"
    "portable \x97" " you can copy the entire folder\n"
    "to another machine and it will still work.\n"
    "\n"
    "----------------------------------------\n"
    "SUPPORT:\n"
    "If you encounter issues, simply re-run the\n"
    "installer to regenerate fresh files.\n"
    "\n"
    "----------------------------------------\n"
    "Enjoy the game!\n"
    "========================================\n";

// The size is part of the type, so the declaration in the header must change with it. One entry
// too many fails to compile, but one too few leaves an empty string at the end. A dropped comma
// does that without an error: two neighbouring literals join into one entry and the later ones
// move down an index.
const std::array<std::string, 20> BanReasonCatalogue = {
    "EC2SGH3 (Sexual Content)",
    "CH9XKQ1 (Cheating)",
    "HR7PLM5 (Harassment)",
    "EX4TZN8 (Bug Abuse)",
    "SP3BVW2 (Spamming)",
    "HS6DJY9 (Hate Speech)",
    "OT0ABC0 (Other / General)",
    "IP5BLK4 (IP Ban / Multiple Accounts)",
    "VB8FRD2 (Fraud / Scamming)",
    "LN7INS6 (Inappropriate Name)",
    "AD4MNP7 (Advertising / Self-Promotion)",
    "TH5QRS2 (Threats / Violence)",
    "MD8JKL9 (Malware Distribution)",
    "PR6UVW3 (Privacy Violation)",
    "IM7XYZ1 (Impersonation)",
    "NS9DEF4 (NSFW Content)",
    "EX2LMN5 (Exploit Sharing)",
    "GR3OPQ8 (Griefing)",
    "AB1RST6 (Abusive Language)",
    "SC4UVW7 (Scam Attempts)",
};

// Index 2 is the third entry, so inserting or reordering above it changes the reason written into
// new ban records. This is a reference to the entry, not a copy, so rewording the entry rewords
// the record too.
const std::string& HarassmentBanReason = BanReasonCatalogue[2];
