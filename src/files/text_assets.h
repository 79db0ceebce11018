// Constant multi-line texts: the ban screen's banner, the shop banner, the
// README written by the file set-up, and the catalogue of ban reasons.
#pragma once

#include <array>
#include <string>

extern const std::string BanBanner;
extern const std::string ShopBanner;
extern const std::string ReadmeText;
extern const std::array<std::string, 20> BanReasonCatalogue;

// The one reason the game ever records: "HR7PLM5 (Harassment)".
extern const std::string& HarassmentBanReason;
