// Golden files of the RINEX tests: compare output with tests/data/rinex/NAME,
// or rewrite the files when KVT_REGENERATE_GOLDEN is set (review the diff).
#ifndef RINEX_GOLDEN_H
#define RINEX_GOLDEN_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "testsupport.h"

inline void expectGolden(const QByteArray& actual, const QString& name) {
  const QString path = kvttest::dataPath(QStringLiteral("rinex/") + name);
  if (!qEnvironmentVariableIsEmpty("KVT_REGENERATE_GOLDEN")) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(actual);
    return;
  }
  const QByteArray expected = kvttest::readFile(path);
  ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << qPrintable(path);
  EXPECT_EQ(actual.toStdString(), expected.toStdString()) << "differs from " << qPrintable(path);
}

#endif
