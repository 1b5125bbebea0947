/*
 * Checks the choice of drawing mode from a probe of the machine, and the window background colour
 * kept as text between runs. The colour's text form is tested alone first, then through a file
 * that is missing, saved and spoiled in turn.
 */
#include "shell/render_policy.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace vy::shell {
namespace {

TEST(RenderPolicy, CompositingOnlyWithDirectGpuRendering) {
  struct Case {
    RenderProbe probe;
    Acceleration want;
  } cases[] = {
      {{.forced_software = false, .render_node = true, .display_direct = true}, Acceleration::automatic},
      {{.forced_software = true, .render_node = true, .display_direct = true}, Acceleration::never},
      {{.forced_software = false, .render_node = false, .display_direct = true}, Acceleration::never},
      {{.forced_software = false, .render_node = true, .display_direct = false}, Acceleration::never},
      {{.forced_software = false, .render_node = false, .display_direct = false}, Acceleration::never},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_acceleration(c.probe), c.want);
}

// One trailing newline is accepted, but a space inside, a part out of range (256, -1), a wrong
// number of parts or trailing letters give nullopt, not a partly read colour.
TEST(RenderPolicy, BackgroundTextRoundTripsAndRefusesJunk) {
  EXPECT_EQ(parse_background("19,19,19,255"), (Rgba{19, 19, 19, 255}));
  EXPECT_EQ(parse_background("0,0,0,0\n"), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(parse_background(background_text({1, 2, 3, 4})), (Rgba{1, 2, 3, 4}));
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "256,0,0,255", "-1,0,0,255", "a,b,c,d", "1, 2,3,4", "1,2,3,4x"})
    EXPECT_EQ(parse_background(bad), std::nullopt) << bad;
}

TEST(RenderPolicy, StartupBackgroundPrefersTheSavedColour) {
  vy::testing::TempDir dir;
  // The test never creates "sub", so save_background has to make the directory itself.
  auto file = (dir / "sub" / ".window-background").string();
  EXPECT_EQ(startup_background(file, false), default_background(false));
  EXPECT_EQ(startup_background(file, true), default_background(true));
  save_background(file, {10, 20, 30, 255});
  EXPECT_EQ(startup_background(file, false), (Rgba{10, 20, 30, 255}));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next read.
  std::ofstream(file) << "not a colour";
  EXPECT_EQ(startup_background(file, true), default_background(true));
}

}  // namespace
}  // namespace vy::shell
