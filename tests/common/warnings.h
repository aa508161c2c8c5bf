// Makes every Qt warning a test failure, except the notices that the offscreen
// platform prints on machines without a desktop session (CI). Call it from
// init(): QtTest forgets the setting after each test function.
#pragma once

#include <QRegularExpression>
#include <QTest>

inline void failOnUnexpectedWarnings()
{
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!QStandardPaths: |This plugin does not support ).*")));
}
