#include "KorAppState.h"
#include "support/forms.h"

using korvell::korapp::KorAppState;

namespace {

// The harness's stand-ins take the places of the real dialogs, child
// programs, clock and folder, so korapp's logic runs without any of them.
TEST(KorappSeams, TheHarnessStandInsTakeThePlacesOfTheWorld) {
  korvell::testing::MessageRecorder messages;
  korvell::testing::ProcessRecorder processes;
  korvell::testing::FixedClock clock;
  korvell::testing::TempProgramRoot root;
  KorAppState state{root.path(),
                    {messages.visMelding(), messages.visFeilmelding(), messages.visSporsmal()},
                    processes.runner(),
                    clock.clock(),
                    {},
                    {}};

  messages.answers = {"Nei"};
  EXPECT_EQ(state.messages.visMelding("Slette enhet?", "Vil du virkelig slette", "Ja", "Nei"), "Nei");
  EXPECT_EQ(state.messages.visMelding("FEIL!", "Overføring feilet", "OK", " "), "OK");
  state.messages.visFeilmelding(53, "Filen finnes ikke");
  messages.answers = {"Avbryt"};
  EXPECT_EQ(state.messages.visSporsmal("Lagre endringer?", "Tekster.", "Ja", "Nei", "Avbryt"), "Avbryt");
  ASSERT_EQ(messages.messages.size(), 3u);
  EXPECT_EQ(messages.messages[1].button2, " ");
  EXPECT_EQ(messages.messages[2].button3, "Avbryt");
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0].number, 53);

  processes.exitCode = 2;
  processes.onRun = [&](const auto& run) { root.write("DISPLAY/ERR_LAST.LOG", run.argv.join(' ').toUtf8()); };
  EXPECT_EQ(state.runAndWait({"qdcwin", "devtcpdi", "S", "LAST", "O", "LAST.QD"}, root.file("DISPLAY")), 2);
  ASSERT_EQ(processes.runs.size(), 1u);
  EXPECT_EQ(processes.runs[0].workFolder, root.file("DISPLAY"));
  EXPECT_TRUE(QFile::exists(root.file("DISPLAY/ERR_LAST.LOG")));

  const QDateTime t0 = state.now();
  clock.advanceSeconds(5);
  EXPECT_EQ(t0.secsTo(state.now()), 5);
}

}  // namespace
