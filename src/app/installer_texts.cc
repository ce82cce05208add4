#include "app/installer_texts.h"

std::wstring InstallerText(InstallerTextId id, bool chinese) {
  switch (id) {
    case kTextInstalling:
      return chinese ? L"正在安装，时间大概3分钟，请稍作等待！~"
                     : L"Installing...It will take about 3 minute. Please wait!~";
    case kTextServerError:
      return chinese ? L"服务错误，请稍后再试！" : L"Server error, Try again!";
    case kTextShortage:
      return chinese ? L"本次游戏安装需要至少 {SPACESIZE} 的硬盘空间，请重新选择安装目录！"
                     : L"This installation requires at least {SPACESIZE} hard disk space, "
                       L"please reSelect the installation directory!";
    case kTextUninstallQuestion:
      return chinese ? L"确定要卸载吗？" : L"Are you sure to uninstall?";
    case kTextFilesInUse:
      return chinese ? L"部分文件正在使用中，请关闭游戏后再次卸载。"
                     : L"Some files are in use. Close the game, then uninstall again.";
    case kTextNotInstalledHere:
      return chinese ? L"此文件夹中没有安装游戏，未删除任何文件。"
                     : L"The game is not installed in this folder. Nothing was removed.";
    case kTextFolderBusy:
      return chinese ? L"游戏正在此文件夹中安装或卸载，请在完成后再试。"
                     : L"The game is being installed or removed in this folder. "
                       L"Try again when that has finished.";
    case kTextCannotUpdateFolder:
      return chinese ? L"游戏文件夹现在无法更新：上次中断的安装无法完成或撤销。"
                       L"请关闭游戏后再试。"
                     : L"The game folder cannot be updated now: an installation cut short "
                       L"there cannot be finished or undone. Close the game and try again.";
    case kTextFolderStays:
      return chinese ? L"无法删除文件夹 {FOLDER}。请关闭正在使用它的程序，然后再次卸载。"
                     : L"The folder {FOLDER} could not be removed. Close any program that "
                       L"uses it, then uninstall again.";
  }
  return std::wstring();
}
