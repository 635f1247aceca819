// A program folder for a text form's send: the databases, the send's work
// folder and recording stand-ins for the converter and the engine, and a
// state with one device whose messages are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "KorAppDb.h"
#include "schema.h"
#include "support/forms.h"

namespace korvell::korapp {

class SendFormFixture : public ::testing::Test {
 protected:
  explicit SendFormFixture(const char* workFolder) : work_(workFolder) {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db::setupProgramFolder(root.path().toStdString(), &error)) << error;
    QDir(root.path()).mkpath(work_);
    const QString src = QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/standins/record.py";
    for (const char* name : {"zqascii", "qdcwin"}) {
      ASSERT_TRUE(QFile::copy(src, root.file(name)));
      QFile::setPermissions(root.file(name), QFile::permissions(root.file(name)) | QFile::ExeOwner);
    }
    s = makeState(root.path());
    s.messages.visMelding = messages.visMelding();
    s.data.g_AntEnheter = 1;
  }
  testing::TempProgramRoot root;
  KorAppState s;
  testing::MessageRecorder messages;

 private:
  const char* work_;
};

}  // namespace korvell::korapp
