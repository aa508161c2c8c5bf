// Makes every Qt warning a test failure, except the notices that the offscreen
// platform prints on machines without a desktop session (CI). Call it from
// init(): QtTest forgets the setting after each test function, so a call from
// initTestCase() would guard initTestCase() alone. The warning_policy test
// checks that every test class does so.
#pragma once

#include <QRegularExpression>
#include <QTest>

inline void failOnUnexpectedWarnings()
{
    const char *function = QTest::currentTestFunction();
    if (qstrcmp(function, "initTestCase") == 0 || qstrcmp(function, "cleanupTestCase") == 0)
        QFAIL("failOnUnexpectedWarnings() belongs in init(): QtTest drops it after this function");
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!QStandardPaths: |This plugin does not support ).*")));
}
