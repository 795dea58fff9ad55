// The seams of the browser: what the folder tree and the image list ask of each
// other, and the item menu they both open, so that none needs another's class.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>

#include "browser/ShellNode.h"
#include "result.h"

class QMenu;
class QWidget;

namespace vantelo {

/// One side of a two-way link between partner controls (a tree and its
/// list). Self is the class deriving from it, Partner the other side's.
template <class Self, class Partner>
class PartnerLink {
protected:
    PartnerLink() = default;
    PartnerLink(const PartnerLink&) = delete;
    PartnerLink& operator=(const PartnerLink&) = delete;
    ~PartnerLink() = default;

    /// The linked partner, null when none.
    Partner* partner() const { return m_partner; }

    /// Links this side and `partner` both ways: this side's old partner and
    /// `partner`'s old partner forget their links first. A null partner only
    /// unlinks this side.
    void linkTo(Partner* partner)
    {
        Self* self = static_cast<Self*>(this);
        unlink();
        m_partner = partner;
        if (!partner)
            return;
        Self*& theirs = backOf(partner);
        if (theirs && theirs != self)
            static_cast<PartnerLink*>(theirs)->m_partner = nullptr;
        theirs = self;
    }

    /// The partner forgets this side (first thing in the destructor).
    void unlink()
    {
        if (m_partner && backOf(m_partner) == static_cast<Self*>(this))
            backOf(m_partner) = nullptr;
        m_partner = nullptr;
    }

private:
    template <class, class>
    friend class PartnerLink;
    static Self*& backOf(Partner* partner) { return static_cast<PartnerLink<Partner, Self>*>(partner)->m_partner; }

    Partner* m_partner = nullptr;
};

class FolderListLink;

/// The folder tree as its linked image list sees it.
class FolderTreeLink : public PartnerLink<FolderTreeLink, FolderListLink> {
public:
    /// Rebuilds the tree from a root ("rfDesktop" or a folder path).
    virtual Status setRoot(const QString& text) = 0;
    /// Opens the tree along an absolute id and selects that folder.
    virtual void SelectItemId(const QString& id) = 0;
    /// A folder was renamed in the list: the tree reads its parent again.
    virtual void folderRenamed(const QString& oldId, const QString& newId) = 0;
    /// The folder goneId the list showed has vanished: the tree reads the
    /// folder shownId again (dropping what vanished) and selects it.
    virtual void folderGone(const QString& goneId, const QString& shownId) = 0;

protected:
    ~FolderTreeLink() = default;
};

/// The image list as its linked folder tree sees it.
class FolderListLink : public PartnerLink<FolderListLink, FolderTreeLink> {
public:
    /// Shows a new root ("rfDesktop" or a folder path).
    virtual Status setRoot(const QString& text) = 0;
    /// Shows the folder of an absolute id; false when nothing exists there.
    virtual bool NavigateTo(const QString& absoluteId) = 0;
    /// A folder was renamed in the tree: the list follows when it shows that
    /// folder, one below it, or the folder holding it.
    virtual void folderRenamed(const QString& oldId, const QString& newId) = 0;

protected:
    ~FolderListLink() = default;
};

// --- the item menu (browser/shell_menu.h has the rest) ---------------------------

/// What a control offers the item menu around a file command. BeforeVerb may
/// do the command itself and set `handled`, which skips the command's own
/// work; AfterVerb learns whether it succeeded (true when it was handled).
struct VerbHook {
    std::function<void(const QString& verb, bool& handled)> BeforeVerb;
    std::function<void(const QString& verb, bool succeeded)> AfterVerb;
};

/// Shows the item menu of `node` at a global point: the file commands that
/// apply to it, then (when `appMenu` has items) a separator and a copy of
/// appMenu's top-level items (caption, check mark, disabled state; an item
/// with sub-items becomes a submenu of them, one level deep). Item i of the
/// copy is appMenu->actions()[i], separators included in the count.
/// The choice is dispatched before returning: an application item triggers
/// that action of appMenu as the application's menu would; a file command
/// calls hook->BeforeVerb, runs the command unless handled, then
/// hook->AfterVerb with succeeded = handled || the command succeeded.
/// Dismissing does nothing; so does a null node.
void ShowItemMenu(QWidget* control, const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu,
                  const VerbHook* hook);

/// Runs the command of a verb on a node without the menu (Alt+Enter invokes
/// "properties" this way). Failures are shown in a message and answered
/// false; an unknown verb, or one that does not apply to the node, is false.
bool InvokeVerb(QWidget* control, const ShellNodePtr& node, const QString& verb);

}  // namespace vantelo
