// The users the tests run the game as, or give files to. One home for their
// ids, shared by the in-process and the end-to-end tests.
#pragma once

#include <sys/types.h>

namespace test_users {

// The unprivileged player: uid and gid 65534 ("nobody"), no other groups.
// Tests that run as root become this user wherever file permissions matter,
// since root ignores them.
constexpr uid_t kPlayer = 65534;

// Another user, who owns nothing of the game and is in none of its groups.
constexpr uid_t kOtherUser = 1234;

// The group of a folder that the other user shares with the player: the
// other user is in it, the player is not (the player's files there keep the
// player's own group).
constexpr gid_t kFoldersGroup = 3001;

}  // namespace test_users
