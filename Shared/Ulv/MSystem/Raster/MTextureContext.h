// CTextureContext: the process-wide registry of texture IDs ("SYSTEM.TEXTURECONTEXT").
// Every drawable texture has a global ID from 1 to the capacity - 1 (0 means no
// texture); its 32-bit record names the owning texture class (a texture container)
// and the texture's local index there. Every query or command on an ID is forwarded
// to the owning container with the local index. Render contexts register too, so that
// the context can make them rebuild a texture.
//
// No locks: the context is used from the main thread.
#ifndef MTEXTURECONTEXT_H
#define MTEXTURECONTEXT_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"
#include "MDA_ThinArray.h"
#include "MDA_Hash.h"

class CImage;
class CTextureContainer;
class CTC_TextureProperties;
class CRenderContext;

// ---------------------------------------------------------------------------------
// ID flags: the top four bits of an ID's class word, read as a value 0..15.
// ---------------------------------------------------------------------------------
enum
{
	CTC_TXTIDFLAGS_PRECACHE = 1,  // to be precached (set by precache code)
	CTC_TXTIDFLAGS_ALLOCATED = 2, // the ID is allocated; never set or cleared by parameters
	CTC_TXTIDFLAGS_RESIDENT = 4,  // stays precached (fonts)
	CTC_TXTIDFLAGS_USED = 8,      // has been used; listed by LogUsed
};

// Parameter numbers the context handles itself; every other number is forwarded to
// the owning container.
enum
{
	CTC_TEXTUREPARAM_FLAGS = 1,      // set: OR into the flags; get: the flags
	CTC_TEXTUREPARAM_CLEARFLAGS = 2, // set: clear these flag bits; get: forwarded
};

// ---------------------------------------------------------------------------------
// CTC_TxtIDInfo: the 32-bit record of one ID. The class word holds the texture-class
// number in its low 12 bits and the ID flags in its top 4 bits; the second word is
// the local index (0..65535).
// ---------------------------------------------------------------------------------
class CTC_TxtIDInfo
{
public:
	uint16 m_ClassWord; // bits 0-11 texture class, bits 12-15 flags
	uint16 m_iLocal;    // local index inside the class

	CTC_TxtIDInfo() : m_ClassWord(0), m_iLocal(0) {}

	// The texture-class number (0..4095).
	int GetTxtClass() const { return m_ClassWord & 0xfff; }
	// Replaces the class number by the low 12 bits of _iTC; the flags stay.
	void SetTxtClass(int _iTC) { m_ClassWord = uint16((m_ClassWord & 0xf000) | (_iTC & 0xfff)); }
	// The flags as a value 0..15.
	int GetFlags() const { return (m_ClassWord >> 12) & 0xf; }
	// Replaces the flags by the low 4 bits of _Flags; the class stays.
	void SetFlags(int _Flags) { m_ClassWord = uint16((m_ClassWord & 0x0fff) | ((_Flags & 0xf) << 12)); }
	int GetLocal() const { return m_iLocal; }
	void SetLocal(int _iLocal) { m_iLocal = uint16(_iLocal); }
};

static_assert(sizeof(CTC_TxtIDInfo) == 4, "CTC_TxtIDInfo is one 32-bit record");

// ---------------------------------------------------------------------------------
// ITC_RenderContext: what the texture context needs of a registered render context,
// and nothing more: its per-texture-ID table. A render context implements it and
// registers with AddRenderContext when it is created.
// ---------------------------------------------------------------------------------
class ITC_RenderContext
{
public:
	// The render context's per-ID table: 4 bytes per texture ID, bit 0 of an entry's
	// third byte set while the texture is built in this render context. Sets
	// _nEntries to the number of entries the table holds (normally GetIDCapacity()).
	// The table belongs to the render context; null (with 0 entries) when it has none.
	virtual uint8* TC_GetTCIDInfo(int& _nEntries) = 0;

protected:
	~ITC_RenderContext() = default;
};

// ---------------------------------------------------------------------------------
// CTextureContext
// ---------------------------------------------------------------------------------
class CTextureContext : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TList_Vector<CTextureContainer*> m_lpTC;   // index = texture-class number; not owned; removed classes are null
	TList_Vector<CTC_TxtIDInfo> m_lTxtIDInfo;  // one record per ID (length = capacity)
	int32 m_IDCapacity;
	CIDHeap m_IDHeap;                          // non-growing, capacity IDs
	TList_Vector<ITC_RenderContext*> m_lpRC;   // not owned; removed render contexts are null
	CTextureContainer* m_pRefreshHead;         // most recently enabled container of the refresh list
	CStringHashConst m_NameHash;               // ID -> name pointer (not copied), case-insensitive, 1024 buckets

	// Lookup of an ID: the record (range error outside the table) and the owning
	// container (range error outside the class list); null when the class slot is empty.
	CTextureContainer* GetOwner(int _TextureID, int& _iLocal) const;
	// The same, throwing CCException(_pFunction, message) when the class slot is empty
	// or the ID is not allocated:
	// "Invalid ID %d" (kind 0), "Invalid TextureID (ID %d, iTC %d, iL %d)" (kind 1) or
	// "Invalid TextureID" (kind 2).
	CTextureContainer* GetOwnerChecked(int _TextureID, int& _iLocal, const char* _pFunction, int _MessageKind) const;
	// Clears the built bit of each ID in every registered render context. IDs outside
	// 0 .. capacity - 1 raise CCException before anything is changed.
	void ClearBuilt(const int32* _pIDs, int _nIDs);
	// The container of a class number for the refresh list; "Invalid TC." when empty.
	CTextureContainer* GetRefreshTC(int _iTC, const char* _pFunction);
	bool IsInRefreshList(const CTextureContainer* _pTC) const;

public:
	// Empty: capacity 0, no lists. Create must be called before any ID is allocated.
	CTextureContext();
	// Clears the lists; releases neither containers nor render contexts.
	~CTextureContext();

	// Sets the capacity: a multiple of 32 from 32 to 32768 (the name hash addresses at
	// most 32768 IDs); anything else throws and changes nothing. ID 0 is reserved.
	// Creating again forgets every ID (classes and render contexts stay registered).
	// The second argument is not used.
	virtual void Create(int _Capacity, int _Unused);
	virtual int GetIDCapacity();

	// Not supported: throws "Can't use NameID, use Name instead!".
	virtual int AllocID(int _iTC, int _iLocal, uint32 _NameID);
	// The lowest free ID, recorded with class _iTC & 0xfff, local _iLocal (16 bits)
	// and the ALLOCATED flag alone. _pName may be null; it is not copied and must stay
	// alive and unchanged while the ID is allocated. "Out of texture-IDs." when full.
	virtual int AllocID(int _iTC, int _iLocal, const char* _pName);
	// Frees an allocated ID: render contexts rebuild it, its record becomes zero and
	// its name leaves the hash. IDs outside 1 .. capacity - 1 are ignored (ID 0 is
	// reserved); an ID that is not allocated throws and changes nothing.
	virtual void FreeID(int _TextureID);
	// True when the ID's class exists, its local index is below the class's
	// GetNumLocal() and it is allocated. Range error for an ID outside the table.
	virtual bool IsValidID(int _TextureID);
	// The 4-bit flags; an ID at or beyond the capacity is logged and gives 0.
	virtual int GetTextureFlags(int _TextureID);

	// Param 1 ORs into the flags, param 2 clears flags (neither may touch ALLOCATED);
	// other numbers go to the owning container. ID 0 is ignored; an unallocated ID is
	// traced and reported, and nothing changes.
	virtual void SetTextureParam(int _TextureID, int _Param, int _Value);
	// Param 1: the flags of any ID in the table; other numbers are forwarded.
	virtual int GetTextureParam(int _TextureID, int _Param);
	// Forwarded; _pValues as the container's parameter needs it.
	virtual void SetTextureParamfv(int _TextureID, int _Param, const fp32* _pValues);
	virtual void GetTextureParamfv(int _TextureID, int _Param, fp32* _pValues);
	// Forwarded: describes the texture into _pDesc (may be null) and its mip count.
	virtual int GetTextureDesc(int _TextureID, CImage* _pDesc, int& _nMipmaps);
	virtual void GetTextureProperties(int _TextureID, CTC_TextureProperties& _Properties);

	// Not supported: throws "Can't use TxtNameID. Use TxtName instead!".
	virtual int GetTextureID(uint32 _NameID);
	// The ID carrying this name (without regard to case), or 0; null gives 0.
	virtual int GetTextureID(const char* _pName);
	virtual CStr GetName(int _TextureID);
	virtual int GetLocal(int _TextureID);
	// The class slot of the ID (null when empty); not owned.
	virtual CTextureContainer* GetTextureContainer(int _TextureID);

	// Forwarded; the image belongs to the container, paired with ReleaseTexture.
	virtual CImage* GetTexture(int _TextureID, int _iMipmap);
	virtual void ReleaseTexture(int _TextureID, int _iMipmap);
	virtual void ReleaseTextureAllMipmaps(int _TextureID);
	virtual void BuildInto(int _TextureID, CRenderContext* _pRC);
	// _ppImages holds _nImages images for levels _iFirstLevel ...
	virtual void BuildInto(int _TextureID, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstLevel);

	// Clears the built bit of the IDs in every render context. The arrays forms throw
	// "Too many RenderContexts." beyond 32 render-context slots; every ID must be
	// below the capacity (CCException otherwise, nothing changed). _pIDs may be null
	// when _nIDs is 0.
	virtual void MakeDirty(uint32* _pIDs, int _nIDs);
	virtual void MakeDirty(uint16* _pIDs, int _nIDs);
	virtual void MakeDirty(int _TextureID);
	// Not supported: throws "JUNK!".
	virtual void MakeDirtyIndirectInterleaved(uint16* _pIDs, int32* _pIndices, int _n, int _Stride);

	// OnRefresh of every container in the refresh list, most recently enabled first.
	virtual void Refresh();

	// Stores the render context (not owned) in the first empty slot, else appends it;
	// returns the slot.
	virtual int AddRenderContext(ITC_RenderContext* _pRC);
	// Empties a slot (range error outside the list).
	virtual void RemoveRenderContext(int _iRC);
	// Stores the container (not owned) in the first empty slot, else appends it;
	// returns the texture-class number. At most 4096 classes (12 bits in an ID record).
	virtual int AddTextureClass(CTextureContainer* _pTC);
	// Takes the class out of the refresh list, then empties its slot. IDs naming it
	// are left as they are.
	virtual void RemoveTextureClass(int _iTC);
	// Links the class's container at the head of the refresh list (once). "Invalid
	// TC." for an empty slot, range error outside the list.
	virtual void EnableTextureClassRefresh(int _iTC);
	virtual void DisableTextureClassRefresh(int _iTC);
	// Class slots, empty ones included.
	virtual int GetNumTC();

	// Writes the used-texture log (GetUsedLogPath()): the names of the IDs flagged
	// USED whose owner is a plain or XTC2 container. Nothing without "SYSTEM".
	void LogUsed();

	// The path of the used-texture log "Textures.tul": in the state folder.
	static CStr GetUsedLogPath();

	// Reads for tools and tests.
	int GetNumRC() const { return m_lpRC.Len(); }
	ITC_RenderContext* GetRC(int _iRC) const { return m_lpRC[_iRC]; }
	CTextureContainer* GetRefreshHead() const { return m_pRefreshHead; }
	// The raw record of an ID (range error outside the table).
	CTC_TxtIDInfo GetTxtIDInfo(int _TextureID) const { return m_lTxtIDInfo[_TextureID]; }
};

typedef TPtr<CTextureContext> spCTextureContext;

#endif
