/*
 * Keeps items and components listed with their holders: each constructor enters the object in the
 * list of the collection or owner it is given, if any.
 */
#include "Classes.h"

#include "PlatformTexts.h"

void TPersistent::Assign(const TPersistent*) { throw EConvertError(SAssignError); }

TCollectionItem::TCollectionItem(TCollection* Collection) : FCollection(Collection) {
    if (Collection) Collection->FItems.emplace_back(this);
}

void TCollection::Assign(const TPersistent* Source) {
    auto* From = dynamic_cast<const TCollection*>(Source);
    if (!From) return TPersistent::Assign(Source);
    // Copying onto itself must stop here, because Clear would destroy the items about to be read.
    if (From == this) return;
    Clear();
    for (auto& Item : From->FItems) Add()->Assign(Item.get());
}

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
    if (Owner) Owner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Each one leaves the list in its own destructor.
    while (!FComponents.empty()) delete FComponents.back();
    // Without this the owner would later delete a component that is already gone.
    if (FOwner) std::erase(FOwner->FComponents, this);
}
