// The status screen on a real pseudo-terminal, rendered through a small
// terminal model, and the console's silence when its output is not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/console.h"
#include "support/command.h"
#include "support/files.h"
#include "support/programs.h"

namespace {

// Just enough of a terminal to see where the engine's bytes land: cursor
// moves, printable text, CR/LF, OSC titles and the title stack.
struct Screen {
  std::vector<std::string> rows;
  int r = 0, c = 0, sr = 0, sc = 0;
  std::string title;
  int pushes = 0, pops = 0;
  bool cursor_visible = true;

  char& at(int row, int col) {
    if (static_cast<int>(rows.size()) <= row) rows.resize(row + 1);
    std::string& s = rows[row];
    if (static_cast<int>(s.size()) <= col) s.resize(col + 1, ' ');
    return s[col];
  }
  std::string row(int n) const { return n < static_cast<int>(rows.size()) ? rows[n] : std::string(); }

  void feed(const std::string& b) {
    for (size_t i = 0; i < b.size(); ++i) {
      unsigned char ch = b[i];
      if (ch == 0x1b && i + 1 < b.size()) {
        char k = b[++i];
        if (k == '[') {
          std::string p;
          while (++i < b.size() && !(b[i] >= 0x40 && b[i] <= 0x7e)) p += b[i];
          char f = i < b.size() ? b[i] : 0;
          if (f == 'H') {
            int y = 1, x = 1;
            std::sscanf(p.c_str(), "%d;%d", &y, &x);
            r = y - 1;
            c = x - 1;
          } else if (f == 't' && p == "22;0") {
            ++pushes;
          } else if (f == 't' && p == "23;0") {
            ++pops;
          } else if (f == 'l' && p == "?25") {
            cursor_visible = false;
          } else if (f == 'h' && p == "?25") {
            cursor_visible = true;
          }
        } else if (k == ']') {
          std::string t;
          while (++i < b.size() && b[i] != 0x07) t += b[i];
          title = t.size() >= 2 ? t.substr(2) : t;  // after "0;"
        } else if (k == '7') {
          sr = r;
          sc = c;
        } else if (k == '8') {
          r = sr;
          c = sc;
        }
      } else if (ch == '\r') {
        c = 0;
      } else if (ch == '\n') {
        ++r;
      } else if (ch >= 0x20) {
        at(r, c++) = static_cast<char>(ch);
      }
    }
  }
};

// A console on the slave side of a fresh pseudo-terminal.
struct Pty {
  int master = -1;
  std::FILE* slave = nullptr;
  Pty() {
    int s = -1;
    if (::openpty(&master, &s, nullptr, nullptr, nullptr) != 0) return;
    slave = ::fdopen(s, "w");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (slave) std::fclose(slave);
    if (master >= 0) ::close(master);
  }
  std::string drain() {
    std::fflush(slave);
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 30) <= 0) break;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }
};

qdc_screenvals send_plst() {
  qdc_screenvals v;
  v.ident = 'S';
  v.table = "PLST  ";
  v.tid = 7;
  v.maxrec = 120;
  v.arec = 0;
  return v;
}

std::string field(const std::string& row, size_t col, size_t width) {
  return row.size() >= col + width ? row.substr(col, width) : std::string("<short>");
}

TEST(ConsoleScreen, StatusRowFromLoze) {
  const std::pair<int, int> cases[] = {{0, -1}, {1, 0}, {3, 2}, {24, 23}, {25, 24}, {26, -1}, {-5, -1}};
  for (auto [loze, row] : cases) EXPECT_EQ(qdc_statusrow(loze), row) << "LOZE " << loze;
}

TEST(ConsoleScreen, BannerAndValueColumnsOnATerminal) {
  Pty pty;
  ASSERT_NE(pty.slave, nullptr);
  qdc_console c = con_open(pty.slave);
  ASSERT_TRUE(c.tty);
  c.row = qdc_statusrow(24);
  qdc_screenvals v = send_plst();
  ASSERT_EQ(qdc_statusline(c, 'P', v), 0);
  ASSERT_EQ(qdc_statusline(c, 'I', v), 0);
  Screen s;
  s.feed(pty.drain());
  std::string row = s.row(23);
  EXPECT_EQ(row, "ZQCom WIN   Vers. 9.16   S PLST   @  7 #M      120 #B        0 #W    0 Q    0 ");
  EXPECT_EQ(field(row, 27, 4), "PLST");
  EXPECT_EQ(field(row, 35, 3), "  7");
  EXPECT_EQ(field(row, 41, 9), "      120");

  // Each mark touches only its own fields.
  v.arec = 40;
  v.waits = 3;
  v.qnr = 25055;
  qdc_statusline(c, 'T', v);
  s.feed(pty.drain());
  EXPECT_EQ(field(s.row(23), 65, 5), "    3");
  EXPECT_EQ(field(s.row(23), 72, 5), "25055");
  EXPECT_EQ(field(s.row(23), 53, 9), "        0");
  qdc_statusline(c, 'A', v);
  v.tid = 12;
  qdc_statusline(c, 'Z', v);
  s.feed(pty.drain());
  EXPECT_EQ(field(s.row(23), 53, 9), "       40");
  EXPECT_EQ(field(s.row(23), 35, 3), " 12");

  // A value wider than its field stops at the field.
  v.maxrec = 1234567890u;
  v.qnr = 0;
  qdc_statusline(c, 'M', v);
  qdc_statusline(c, 'E', v);
  s.feed(pty.drain());
  EXPECT_EQ(field(s.row(23), 39, 12), "#M123456789 ");
  EXPECT_EQ(field(s.row(23), 72, 5), "    0");

  // An unknown mark writes nothing.
  EXPECT_EQ(qdc_statusline(c, 'B', v), QDC_E_MARK);
  EXPECT_TRUE(pty.drain().empty());

  qdc_statusline(c, 'C', v);
  s.feed(pty.drain());
  EXPECT_EQ(s.row(23), std::string(80, ' '));
  EXPECT_EQ(s.c, 0);
  EXPECT_EQ(s.r, 23);
}

TEST(ConsoleScreen, TitleAndCursorRestoredAtTheEnd) {
  Pty pty;
  ASSERT_NE(pty.slave, nullptr);
  qdc_console c = con_open(pty.slave);
  c.row = 2;
  con_settitle(c, "ZQCom WIN (ENG) /devfDEV\x07TCP.QD");
  con_hidecursor(c);
  Screen s;
  s.feed(pty.drain());
  EXPECT_EQ(s.title, "ZQCom WIN (ENG) /devfDEV TCP.QD");  // no control byte reaches the terminal
  EXPECT_EQ(s.pushes, 1);
  EXPECT_FALSE(s.cursor_visible);
  con_restore(c);
  s.feed(pty.drain());
  EXPECT_EQ(s.pops, 1);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_EQ(s.r, 3);  // below the status row
}

TEST(ConsoleScreen, NotATerminalGetsNoEscapeByte) {
  std::FILE* f = std::tmpfile();
  qdc_console c = con_open(f);
  EXPECT_FALSE(c.tty);
  c.row = 23;
  con_settitle(c, "title");
  con_hidecursor(c);
  for (char m : std::string("PIMATZEC")) EXPECT_EQ(qdc_statusline(c, m, send_plst()), 0);
  con_putstatus(c, "status");
  con_cls(c);
  EXPECT_FALSE(con_gotoxy(c, 1, 1));
  con_restore(c);
  con_puts(c, "plain line");
  std::fflush(f);
  std::rewind(f);
  std::string all;
  int ch;
  while ((ch = std::fgetc(f)) != EOF) all += static_cast<char>(ch);
  EXPECT_EQ(all, "plain line\n");
  std::fclose(f);
}

// Run by the next test in a child process: draws the status screen on the
// process's own standard output.
TEST(ConsoleChild, Draw) {
  if (!std::getenv("QDC_CONSOLE_CHILD"))
    GTEST_SKIP() << "runs only as the child of ConsoleScreen.UnderScript";
  qdc_console c = con_open(stdout);
  c.row = qdc_statusrow(5);
  con_settitle(c, "ZQCom WIN (ENG) /devfDEVTCP.QD /cmd S");
  con_hidecursor(c);
  qdc_screenvals v = send_plst();
  qdc_statusline(c, 'P', v);
  qdc_statusline(c, 'I', v);
  con_restore(c);
  std::fflush(stdout);
}

std::string run(const std::string& cmd) {
  return korvell::test::runCommand(cmd).out;
}

TEST(ConsoleScreen, UnderScriptAndRedirected) {
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  char self[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string child = std::string("QDC_CONSOLE_CHILD=1 '") + self +
                      "' --gtest_filter=ConsoleChild.Draw --gtest_brief=1 --gtest_color=no";
  std::string tty = run("script -qc \"env " + child + "\" /dev/null </dev/null");
  Screen s;
  s.feed(tty);
  EXPECT_EQ(s.row(4), "ZQCom WIN   Vers. 9.16   S PLST   @  7 #M      120 #B        0 #W    0 Q    0 ");
  EXPECT_EQ(s.title, "ZQCom WIN (ENG) /devfDEVTCP.QD /cmd S");
  EXPECT_EQ(s.pushes, 1);
  EXPECT_EQ(s.pops, 1);
  EXPECT_TRUE(s.cursor_visible);

  std::string redirected = run("env " + child + " 2>&1");
  EXPECT_FALSE(redirected.empty());
  EXPECT_EQ(redirected.find('\x1b'), std::string::npos) << redirected;
}

// The title of a whole run on a terminal: each given option as a blank, "/",
// its name and its value, the four-letter names run into their values and the
// three-letter ones followed by their trailing blank.
TEST(ConsoleScreen, TitleOfARun) {
  if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  korvell::test::TempDir folder("qdctitle.");
  const std::string dir = folder.path().string();
  const std::string engine = korvell::test::builtProgram("engine/qdcwin").string();
  // The first run writes the default device file; the second reads it.
  run("cd '" + dir + "' && '" + engine + "' DEVTCP.QD T >/dev/null 2>&1");
  const std::string tty =
      run("cd '" + dir + "' && script -qc \"'" + engine + "' DEVTCP.QD T\" /dev/null </dev/null 2>&1");
  Screen s;
  s.feed(tty);
  EXPECT_EQ(s.title, "ZQCom WIN (ENG) /devfDEVTCP.QD /cmd T") << tty;
}

}  // namespace
