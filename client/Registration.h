#pragma once

#include <QString>

// What the registration form holds, as typed.
struct Registration
{
    QString user;
    QString pwd;
    QString pwdb;
    QString qq;
    QString mail;
    QString coode;
    QString mobile;
    QString mibao_wenti;
    QString mibao_daan;
    QString extension;
};
