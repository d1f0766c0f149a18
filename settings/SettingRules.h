#pragma once

#include <QCoreApplication>
#include <QLatin1String>
#include <QString>

#include <array>
#include <cstddef>

// The settings of [service], each with the check its value must pass. The
// one table that reading, checking in the dialog and writing all go by.
enum class SettingKey { Url, MutualKey, DesKey };

struct SettingRule
{
    SettingKey key;
    QLatin1String name;
    // Empty when the value is fine, else a sentence naming the setting.
    QString (*check)(const QString &value);
    // The stand-in serves no url: it reads the file without it.
    bool neededByService;
};

class SettingRules
{
    Q_DECLARE_TR_FUNCTIONS(SettingRules)

public:
    static constexpr int MaxPassPhraseLength = 1024;
    static constexpr std::size_t Count = std::size_t(SettingKey::DesKey) + 1;

    // In the order of SettingKey, which a new file follows.
    static const std::array<SettingRule, Count> &all();

    static QString checkUrl(const QString &url);
    static QString checkMutualKey(const QString &mutualKey);
    static QString checkDesKey(const QString &desKey);
};
