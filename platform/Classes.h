#pragma once

#include "Exceptions.h"

#include <memory>
#include <vector>

// The few component classes the controls build on.

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The root of the component classes: what an event's Sender points at.
class TObject {
public:
    virtual ~TObject() = default;
};

// An object whose settings can be copied from another of its kind.
class TPersistent : public TObject {
public:
    // Copies Source's settings. The base knows no settings: it fails with EConvertError,
    // also for no object at all.
    virtual void Assign(const TPersistent* Source);
};

class TCollection;

// An item of a TCollection; constructing it with a collection adds it there.
class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* Collection);
    ~TCollectionItem() override = default;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return FCollection; }

private:
    friend class TCollection;
    TCollection* FCollection;
};

// An ordered, owning list of items of one class.
class TCollection : public TPersistent {
public:
    using TItemFactory = TCollectionItem* (*)(TCollection* Collection);
    explicit TCollection(TItemFactory ItemClass) : FItemClass(ItemClass) {}
    ~TCollection() override = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return int(FItems.size()); }
    TCollectionItem* GetItem(int Index) const { return FItems.at(size_t(Index)).get(); }
    // A new item of the collection's class, appended.
    TCollectionItem* Add() { return FItemClass(this); }
    void Clear() { FItems.clear(); }
    // Replaces the items by copies of Source's, each copied with the item's Assign.
    void Assign(const TPersistent* Source) override;

private:
    friend class TCollectionItem;
    TItemFactory FItemClass;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

// A component. An owner frees the components it owns when it is destroyed, the latest first; a
// component destroyed before its owner leaves the owner's list. So an owned component lives on
// the heap (its owner frees it) or in an object that dies before the owner (a member of the
// owner's class, a local declared after it). Windowed components can parent controls.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    virtual bool IsWindowed() const { return false; }

    // The components this one owns, in the order they were created.
    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(size_t(Index)); }

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};
