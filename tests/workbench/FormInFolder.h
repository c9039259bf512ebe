// A window made for one test, in an empty current folder of its own, with
// its message boxes and its program end recorded instead of acted on.
#pragma once

#include <memory>

#include <QDir>
#include <QList>
#include <QPrinter>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "kernels/Precision.h"
#include "platform/Fpu.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/MainForm.h"
#include "workbench/PrecisionControls.h"
#include "workbench/RadioGroup.h"

class FormInFolder {
public:
    QStringList failures;  // messages the window would have shown
    QList<int> ends;       // exit codes it would have ended the program with
    std::unique_ptr<ostravine::TMainForm> form;

    // The program's start-up, once per test program.
    void StartProgram() {
        ostravine::InitialiseFpuAtStartup();
        ostravine::InitialiseProcessorIdentification();
        startFolder_ = QDir::currentPath();
    }

    void Enter() {
        failures.clear();
        ends.clear();
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        QVERIFY(QDir::setCurrent(folder_->path()));
    }

    void Leave() {
        form.reset();
        QDir::setCurrent(startFolder_);
        folder_.reset();
    }

    QString Path(const QString& name) const { return QDir::current().filePath(name); }

    std::unique_ptr<ostravine::TMainForm> NewForm(const QStringList& arguments = {}) {
        auto made = std::make_unique<ostravine::TMainForm>(arguments);
        made->SetFailureSink([this](const QString& message) { failures << message; });
        made->SetProgramEnd([this](int code) { ends << code; });
        made->SetPrintDialog([](QPrinter&) { return true; });  // as if the user took the printer offered
        return made;
    }

    // The window of the test, with no pauses in the control-word test. With
    // arguments the batch run starts as soon as events are handled, so the
    // window is left for the test to show.
    void MakeForm(const QStringList& arguments = {}) {
        form = NewForm(arguments);
        form->SetPauseOverride(0);
        if (!arguments.isEmpty()) {
            return;
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Where every all-candidate run leaves the selection groups.
    void ExpectLastItemsSelected() const {
        ostravine::ForEachPrecision([this]<class P>(std::type_identity<P>) { ExpectLastItemSelected<P>(); });
    }

private:
    template <class P>
    void ExpectLastItemSelected() const {
        const QString name = QString::fromStdString(ostravine::ControlTextsOf(P::Word).SelectionGroupName);
        auto* group = form->findChild<ostravine::RadioGroup*>(name);
        QVERIFY2(group != nullptr, qPrintable(name));
        QCOMPARE(group->ItemIndex(), static_cast<int>(P::Candidates.size()) - 1);
        QVERIFY(P::Current() == P::Candidates.back().Routine);
    }

    std::unique_ptr<QTemporaryDir> folder_;
    QString startFolder_;
};
