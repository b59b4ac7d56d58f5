// The texture context: ID allocation, the per-ID records, the name hash, the class
// and render-context lists, dirty marking, the refresh list and the used-texture log.
#include "Raster/MTextureContext.h"
#include "Raster/MTexture.h"

#include "MFile.h"
#include "MFile_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MSubSystem.h"

// Hands out texture IDs and routes calls made with an ID to the container that owns the texture.
// Each ID indexes a record with a class number, a local index and flags; the class number picks
// the container, which is then called with the local index. A name hash leads from names back to
// IDs. Render contexts are registered so that changing or freeing a texture can clear its built
// bit in their tables, and containers can join a linked list to be called on each refresh. Create
// has to run before IDs are allocated.
MRTC_IMPLEMENT_DYNAMIC(CTextureContext, CReferenceCount);

namespace
{
// Bucket bits of the name hash: 1024 buckets.
constexpr int TC_NAMEHASH_BITS = 10;
// The largest capacity the name hash (16-bit IDs) can address.
constexpr int TC_MAXCAPACITY = 32768;
// Render-context slots the array forms of MakeDirty accept.
constexpr int TC_MAXRC_ARRAYDIRTY = 32;
// Texture-class numbers an ID record can hold (12 bits).
constexpr int TC_MAXCLASSES = 4096;
// Bit 0 of an entry's third byte in a render context's per-ID table: built there.
constexpr int TC_RCIDINFO_BYTES = 4;
// The byte's position within one 4-byte entry, counted from 0.
constexpr int TC_RCIDINFO_BUILTBYTE = 2;
constexpr uint8 TC_RCIDINFO_BUILTBIT = 1;

// True when a container's run-time class is, or derives from, the named class.
bool IsContainerOfClass(const CTextureContainer* _pTC, const char* _pClassName)
{
	// Climbs from the object's own class through its parents, so a derived container matches as
	// well. A class without a name is stepped over, not taken as the end of the chain.
	for (MRTC_RuntimeClass* pClass = _pTC->MRTC_GetRuntimeClass(); pClass; pClass = pClass->m_pParent)
		if (pClass->m_ClassName && MRTC_ClassNameCompare(pClass->m_ClassName, _pClassName) == 0)
			return true;
	return false;
}
} // namespace

// With capacity 0, FreeID returns at once and ClearBuilt refuses any ID until Create has run.
CTextureContext::CTextureContext() : m_IDCapacity(0), m_pRefreshHead(nullptr)
{
}

CTextureContext::~CTextureContext()
{
	// Containers still linked in the refresh list keep no dangling links to each other
	// through this context: they are simply forgotten, as are render contexts.
	m_lpRC.Clear();
	m_lTxtIDInfo.Clear();
	m_pRefreshHead = nullptr;
}

// ---------------------------------------------------------------------------------
// Creation and IDs
// ---------------------------------------------------------------------------------
void CTextureContext::Create(int _Capacity, int)
{
	// The capacity must be a multiple of 32: 1024 passes, while 1000 leaves a remainder of 8 and
	// is refused.
	MRTC_ProfileScope Scope("CTextureContext::Create", "IGNORE");

	// Everything that can be refused is checked before anything changes.
	if (_Capacity < 32 || _Capacity > TC_MAXCAPACITY || (_Capacity % 32) != 0)
		ThrowError("Create", CStr("Invalid texture-ID capacity %d: use a multiple of 32 from 32 to %d.", _Capacity, TC_MAXCAPACITY).Str());

	// The first ID taken from the new heap has to be 0. It is never given back, which reserves it
	// as "no texture" and lets lookups return 0 for "not found".
	m_IDHeap.Create(_Capacity, false);
	if (m_IDHeap.AllocID() != 0)
		ThrowError("Create", "Internal error.");

	m_IDCapacity = _Capacity;
	m_lTxtIDInfo.Clear();
	m_lTxtIDInfo.SetLen(_Capacity);
	for (int i = 0; i < _Capacity; i++)
		m_lTxtIDInfo[i] = CTC_TxtIDInfo();
	// Sized like the record table, because the hash stores each name under its texture ID.
	m_NameHash.Create(_Capacity, false, TC_NAMEHASH_BITS);
}

int CTextureContext::GetIDCapacity()
{
	return m_IDCapacity;
}

// This form takes a numeric name ID and always throws; textures are registered through the
// overload with a name string.
int CTextureContext::AllocID(int, int, uint32)
{
	ThrowError("CTextureContext::AllocID", "Can't use NameID, use Name instead!");
}

// Called by a container with its class number and the texture's index within it. The returned ID
// stays tied to that pair until FreeID, so a container that moves a texture to another index needs
// a new ID for it, as FilterTextures does.
int CTextureContext::AllocID(int _iTC, int _iLocal, const char* _pName)
{
	// A negative result means that the heap has no free ID left; no record has been touched at
	// that point.
	int ID = m_IDHeap.AllocID();
	if (ID < 0)
		ThrowError("AllocID", "Out of texture-IDs.");

	CTC_TxtIDInfo& Info = m_lTxtIDInfo[ID];
	Info = CTC_TxtIDInfo();
	Info.SetTxtClass(_iTC);
	Info.SetFlags(CTC_TXTIDFLAGS_ALLOCATED);
	Info.SetLocal(_iLocal);

	// Clears any name still stored under this ID. Without a new name the ID works as usual, but
	// GetTextureID cannot find it.
	m_NameHash.Remove(ID);
	if (_pName)
		m_NameHash.Insert(ID, _pName);
	return ID;
}

void CTextureContext::FreeID(int _TextureID)
{
	// ID 0 is the reserved "no texture": freeing it would let AllocID hand it out.
	if (_TextureID <= 0 || _TextureID >= m_IDCapacity)
		return;

	// The allocator refuses an ID that is not allocated before anything else changes.
	m_IDHeap.FreeID(_TextureID);
	// Render contexts may still have the old texture marked as built. Without this, a later
	// texture given the same ID would look built there already.
	MakeDirty(_TextureID);
	m_lTxtIDInfo[_TextureID] = CTC_TxtIDInfo();
	m_NameHash.Remove(_TextureID);
}

// Plain lookup without checks: the ID must lie inside the table and its class number inside the
// class list. The result is null when the class slot has been emptied.
CTextureContainer* CTextureContext::GetOwner(int _TextureID, int& _iLocal) const
{
	const CTC_TxtIDInfo& Info = m_lTxtIDInfo[_TextureID];
	_iLocal = Info.GetLocal();
	return m_lpTC[Info.GetTxtClass()];
}

// Used by the forwarding methods to turn an ID into a container and local index, or throw under
// the caller's name. It reads the record before it checks anything, so the ID must lie inside the
// table.
CTextureContainer* CTextureContext::GetOwnerChecked(int _TextureID, int& _iLocal, const char* _pFunction, int _MessageKind) const
{
	CTextureContainer* pTC = GetOwner(_TextureID, _iLocal);
	const CTC_TxtIDInfo& Info = m_lTxtIDInfo[_TextureID];
	// A freed ID reads as class 0, local 0: it is refused like an empty class slot
	// instead of reaching whatever texture sits there.
	if (pTC && (Info.GetFlags() & CTC_TXTIDFLAGS_ALLOCATED))
		return pTC;
	// Only the wording differs: 0 names the ID, 1 adds the class and local index, and any other
	// value gives the bare message. ThrowError does not return, so no case runs into the next.
	switch (_MessageKind)
	{
	case 0:
		ThrowError(_pFunction, CStr("Invalid ID %d", _TextureID).Str());
	case 1:
		ThrowError(_pFunction, CStr("Invalid TextureID (ID %d, iTC %d, iL %d)", _TextureID, Info.GetTxtClass(), Info.GetLocal()).Str());
	default:
		ThrowError(_pFunction, "Invalid TextureID");
	}
}

// Answers without throwing. The class number must be in range, its slot filled, the local index
// below the container's count and the record marked as allocated; an ID that outlived its
// container fails at the empty slot.
bool CTextureContext::IsValidID(int _TextureID)
{
	const CTC_TxtIDInfo& Info = m_lTxtIDInfo[_TextureID];
	const int iTC = Info.GetTxtClass();
	if (iTC >= m_lpTC.Len())
		return false;
	CTextureContainer* pTC = m_lpTC[iTC];
	if (!pTC)
		return false;
	if (Info.GetLocal() >= pTC->GetNumLocal())
		return false;
	return (Info.GetFlags() & CTC_TXTIDFLAGS_ALLOCATED) != 0;
}

// An ID past the end of the table is logged and reads as having no flags, where the forwarding
// methods would throw.
int CTextureContext::GetTextureFlags(int _TextureID)
{
	if (_TextureID >= m_lTxtIDInfo.Len())
	{
		LogToSystemLog(CStr("(CTextureContext::GetTextureFlags) Texture ID %d is outside the ID table (length %d).", _TextureID, m_lTxtIDInfo.Len()));
		return 0;
	}
	return m_lTxtIDInfo[_TextureID].GetFlags();
}

// ---------------------------------------------------------------------------------
// Parameters and forwarded queries
// ---------------------------------------------------------------------------------
void CTextureContext::SetTextureParam(int _TextureID, int _Param, int _Value)
{
	// Setting a parameter on "no texture" does nothing, so callers need not test for ID 0 first.
	if (_TextureID == 0)
		return;
	CTC_TxtIDInfo& Info = m_lTxtIDInfo[_TextureID];
	if (!(Info.GetFlags() & CTC_TXTIDFLAGS_ALLOCATED))
	{
		// The name is only decoration of the report: a lookup that fails must not hide it.
		CStr Name;
		// GetName goes through GetOwnerChecked, which throws for an ID that is not allocated. The
		// report then goes out with an empty name.
		try
		{
			Name = GetName(_TextureID);
		}
		catch (CCException&)
		{
		}
		MRTC_Trace("Texture not allocated %d, %s\n", _TextureID, Name.Str());
		MRTC_AssertReport(CStr("Texture not allocated %d, %s", _TextureID, Name.Str()).Str());
		return;
	}

	switch (_Param)
	{
	case CTC_TEXTUREPARAM_FLAGS:
		// The allocated bit belongs to AllocID and FreeID. Changing it here would make the record
		// disagree with the ID heap.
		if (_Value & CTC_TXTIDFLAGS_ALLOCATED)
			ThrowError("SetTextureParam", "Invalid parameter to CTC_TEXTUREPARAM_FLAGS.");
		// Adds bits and leaves those already set; taking bits away needs
		// CTC_TEXTUREPARAM_CLEARFLAGS.
		Info.SetFlags(Info.GetFlags() | _Value);
		return;
	case CTC_TEXTUREPARAM_CLEARFLAGS:
		if (_Value & CTC_TXTIDFLAGS_ALLOCATED)
			ThrowError("SetTextureParam", "Invalid parameter to CTC_TEXTUREPARAM_CLEARFLAGS.");
		Info.SetFlags(Info.GetFlags() & ~_Value);
		return;
	default:
	{
		// Parameters other than the flags are kept by the container, which knows the texture by
		// its local index.
		int iLocal;
		CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "SetTextureParam", 0);
		pTC->SetTextureParam(iLocal, _Param, _Value);
	}
	}
}

int CTextureContext::GetTextureParam(int _TextureID, int _Param)
{
	// Flags live in the record, so they can be read without an owner, even for an ID that is not
	// allocated.
	if (_Param == CTC_TEXTUREPARAM_FLAGS)
		return m_lTxtIDInfo[_TextureID].GetFlags();
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "GetTextureParam", 0);
	return pTC->GetTextureParam(iLocal, _Param);
}

void CTextureContext::SetTextureParamfv(int _TextureID, int _Param, const fp32* _pValues)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "SetTextureParamfv", 0);
	pTC->SetTextureParamfv(iLocal, _Param, _pValues);
}

void CTextureContext::GetTextureParamfv(int _TextureID, int _Param, fp32* _pValues)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "GetTextureParamfv", 0);
	pTC->GetTextureParamfv(iLocal, _Param, _pValues);
}

int CTextureContext::GetTextureDesc(int _TextureID, CImage* _pDesc, int& _nMipmaps)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "GetTextureDesc", 0);
	return pTC->GetTextureDesc(iLocal, _pDesc, _nMipmaps);
}

void CTextureContext::GetTextureProperties(int _TextureID, CTC_TextureProperties& _Properties)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "GetTextureProperties", 0);
	pTC->GetTextureProperties(iLocal, _Properties);
}

int CTextureContext::GetTextureID(uint32)
{
	ThrowError("CTextureContext::GetTextureID", "Can't use TxtNameID. Use TxtName instead!");
}

int CTextureContext::GetTextureID(const char* _pName)
{
	// A null name or a context before Create gives 0, the same answer as an unknown name.
	if (!_pName || !m_NameHash.IsCreated())
		return 0;
	int ID = m_NameHash.GetIndex(_pName);
	return (ID < 0) ? 0 : ID;
}

CStr CTextureContext::GetName(int _TextureID)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "GetName", 0);
	return pTC->GetName(iLocal);
}

int CTextureContext::GetLocal(int _TextureID)
{
	return m_lTxtIDInfo[_TextureID].GetLocal();
}

// Uses the unchecked lookup, so it can return null and does not test whether the ID is allocated.
CTextureContainer* CTextureContext::GetTextureContainer(int _TextureID)
{
	int iLocal;
	return GetOwner(_TextureID, iLocal);
}

CImage* CTextureContext::GetTexture(int _TextureID, int _iMipmap)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "GetTexture", 1);
	return pTC->GetTexture(iLocal, _iMipmap);
}

void CTextureContext::ReleaseTexture(int _TextureID, int _iMipmap)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "ReleaseTexture", 1);
	pTC->ReleaseTexture(iLocal, _iMipmap);
}

void CTextureContext::ReleaseTextureAllMipmaps(int _TextureID)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "ReleaseTextureAllMipmaps", 1);
	pTC->ReleaseTextureAllMipmaps(iLocal);
}

void CTextureContext::BuildInto(int _TextureID, CRenderContext* _pRC)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "BuildInto", 2);
	pTC->BuildInto(iLocal, _pRC);
}

void CTextureContext::BuildInto(int _TextureID, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstLevel)
{
	int iLocal;
	CTextureContainer* pTC = GetOwnerChecked(_TextureID, iLocal, "BuildInto", 2);
	pTC->BuildInto(iLocal, _ppImages, _nImages, _ConvertFlags, _iFirstLevel);
}

// ---------------------------------------------------------------------------------
// Dirty marking
// ---------------------------------------------------------------------------------
void CTextureContext::ClearBuilt(const int32* _pIDs, int _nIDs)
{
	// The errors carry the name MakeDirty because its overloads all end here. Every ID is checked
	// before the first table is touched, so one bad ID leaves all tables unchanged.
	if (_nIDs < 0 || (_nIDs > 0 && !_pIDs))
		ThrowError("MakeDirty", CStr("Invalid ID array (%d IDs).", _nIDs).Str());
	for (int i = 0; i < _nIDs; i++)
		if (_pIDs[i] < 0 || _pIDs[i] >= m_IDCapacity)
			ThrowError("MakeDirty", CStr("Texture ID %d is outside the ID capacity %d.", _pIDs[i], m_IDCapacity).Str());

	for (int iRC = 0; iRC < m_lpRC.Len(); iRC++)
	{
		ITC_RenderContext* pRC = m_lpRC[iRC];
		if (!pRC)
			continue;
		int nEntries = 0;
		// The table belongs to the render context and is changed in place. With 4 bytes per ID,
		// the built bit of ID 5 is bit 0 of byte 5 * 4 + 2 = 22; the other bits of that byte keep
		// their values.
		uint8* pTable = pRC->TC_GetTCIDInfo(nEntries);
		if (!pTable)
			continue;
		// A render context whose table is shorter than an ID has never built that ID.
		for (int i = 0; i < _nIDs; i++)
			if (_pIDs[i] < nEntries)
				pTable[mint(_pIDs[i]) * TC_RCIDINFO_BYTES + TC_RCIDINFO_BUILTBYTE] &= uint8(~TC_RCIDINFO_BUILTBIT);
	}
}

void CTextureContext::MakeDirty(uint32* _pIDs, int _nIDs)
{
	if (m_lpRC.Len() > TC_MAXRC_ARRAYDIRTY)
		ThrowError("MakeDirty", "Too many RenderContexts.");
	// Tested here as well as in ClearBuilt, because the count sizes the list and the array is read
	// before that call.
	if (_nIDs < 0 || (_nIDs > 0 && !_pIDs))
		ThrowError("MakeDirty", CStr("Invalid ID array (%d IDs).", _nIDs).Str());
	TList_Vector<int32> lIDs;
	lIDs.SetLen(_nIDs);
	// An ID above 0x7fffffff does not fit an int32. It becomes -1, which ClearBuilt refuses as out
	// of range.
	for (int i = 0; i < _nIDs; i++)
		lIDs[i] = (_pIDs[i] > uint32(0x7fffffff)) ? -1 : int32(_pIDs[i]);
	ClearBuilt(_nIDs ? lIDs.GetBasePtr() : nullptr, _nIDs);
}

void CTextureContext::MakeDirty(uint16* _pIDs, int _nIDs)
{
	if (m_lpRC.Len() > TC_MAXRC_ARRAYDIRTY)
		ThrowError("MakeDirty", "Too many RenderContexts.");
	if (_nIDs < 0 || (_nIDs > 0 && !_pIDs))
		ThrowError("MakeDirty", CStr("Invalid ID array (%d IDs).", _nIDs).Str());
	TList_Vector<int32> lIDs;
	lIDs.SetLen(_nIDs);
	// A 16-bit ID fits without change, but may still exceed the capacity; ClearBuilt checks that.
	for (int i = 0; i < _nIDs; i++)
		lIDs[i] = _pIDs[i];
	ClearBuilt(_nIDs ? lIDs.GetBasePtr() : nullptr, _nIDs);
}

// Marks one ID, without the limit of 32 render contexts that the array forms impose.
void CTextureContext::MakeDirty(int _TextureID)
{
	int32 ID = _TextureID;
	ClearBuilt(&ID, 1);
}

void CTextureContext::MakeDirtyIndirectInterleaved(uint16*, int32*, int, int)
{
	ThrowError("MakeDirtyIndirectInterleaved", "JUNK!");
}

// ---------------------------------------------------------------------------------
// Render contexts and texture classes
// ---------------------------------------------------------------------------------
int CTextureContext::AddRenderContext(ITC_RenderContext* _pRC)
{
	// Fills a slot emptied by RemoveRenderContext before the list grows. The returned index is
	// what that method expects later.
	for (int i = 0; i < m_lpRC.Len(); i++)
		if (!m_lpRC[i])
		{
			m_lpRC[i] = _pRC;
			return i;
		}
	return m_lpRC.Add(_pRC);
}

void CTextureContext::RemoveRenderContext(int _iRC)
{
	// The slot is emptied, not taken out of the list, so the indices of the other render contexts
	// stay valid. ClearBuilt skips empty slots.
	m_lpRC[_iRC] = nullptr;
}

// The returned slot number is the class number that AllocID stores in ID records, so a container
// must keep its slot for as long as it has IDs. Emptied slots are used again first.
int CTextureContext::AddTextureClass(CTextureContainer* _pTC)
{
	for (int i = 0; i < m_lpTC.Len(); i++)
		if (!m_lpTC[i])
		{
			m_lpTC[i] = _pTC;
			return i;
		}
	// An ID record holds 12 bits of class number: a further class would alias class 0 up.
	if (m_lpTC.Len() >= TC_MAXCLASSES)
		ThrowError("AddTextureClass", CStr("Too many texture classes: at most %d can be registered.", TC_MAXCLASSES).Str());
	return m_lpTC.Add(_pTC);
}

void CTextureContext::RemoveTextureClass(int _iTC)
{
	// Has to come before the slot is cleared, since it finds the container through that slot. It
	// throws on an empty slot, so removing a class twice is an error.
	DisableTextureClassRefresh(_iTC);
	m_lpTC[_iTC] = nullptr;
}

int CTextureContext::GetNumTC()
{
	return m_lpTC.Len();
}

// ---------------------------------------------------------------------------------
// Refresh list
// ---------------------------------------------------------------------------------
CTextureContainer* CTextureContext::GetRefreshTC(int _iTC, const char* _pFunction)
{
	CTextureContainer* pTC = m_lpTC[_iTC];
	if (!pTC)
		ThrowError(_pFunction, "Invalid TC.");
	return pTC;
}

// A container alone in the list has no neighbours and both links null; only the comparison with
// the head finds it.
bool CTextureContext::IsInRefreshList(const CTextureContainer* _pTC) const
{
	return _pTC == m_pRefreshHead || _pTC->m_pNextTC || _pTC->m_pPrevTC;
}

// Links the container in at the head, so the one enabled last is refreshed first. Enabling it
// again changes nothing.
void CTextureContext::EnableTextureClassRefresh(int _iTC)
{
	CTextureContainer* pTC = GetRefreshTC(_iTC, "EnableTextureClassRefresh");
	if (IsInRefreshList(pTC))
		return;
	pTC->m_pPrevTC = nullptr;
	pTC->m_pNextTC = m_pRefreshHead;
	if (m_pRefreshHead)
		m_pRefreshHead->m_pPrevTC = pTC;
	m_pRefreshHead = pTC;
}

// Joins the two neighbours to each other and moves the head on if it was this container. A
// container that is not in the list is left alone, which lets RemoveTextureClass call this every
// time.
void CTextureContext::DisableTextureClassRefresh(int _iTC)
{
	CTextureContainer* pTC = GetRefreshTC(_iTC, "DisableTextureClassRefresh");
	if (!IsInRefreshList(pTC))
		return;
	if (pTC->m_pPrevTC)
		pTC->m_pPrevTC->m_pNextTC = pTC->m_pNextTC;
	if (pTC->m_pNextTC)
		pTC->m_pNextTC->m_pPrevTC = pTC->m_pPrevTC;
	if (m_pRefreshHead == pTC)
		m_pRefreshHead = pTC->m_pNextTC;
	// Both links must end up null, because IsInRefreshList takes any link as a sign of membership.
	pTC->m_pNextTC = nullptr;
	pTC->m_pPrevTC = nullptr;
}

void CTextureContext::Refresh()
{
	MRTC_ProfileScope Scope("CTextureContext::Refresh", "IGNORE");
	// The successor is taken first, so a container may leave the list in its refresh.
	CTextureContainer* pTC = m_pRefreshHead;
	while (pTC)
	{
		// A container newly enabled during the pass goes in at the head, behind the walk, and has
		// its first call in the next Refresh.
		CTextureContainer* pNext = pTC->m_pNextTC;
		pTC->OnRefresh();
		pTC = pNext;
	}
}

// ---------------------------------------------------------------------------------
// Used-texture log
// ---------------------------------------------------------------------------------
CStr CTextureContext::GetUsedLogPath()
{
	return CLogFile::GetLogPath("Textures.tul");
}

// Writes the names of textures whose record carries the used flag: a 32-bit count, then the names
// in order of ID. Each call replaces the earlier log, and without system services no file is
// written.
void CTextureContext::LogUsed()
{
	if (!MSystem_GetServices())
		return;

	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowMemError("LogUsed");
	spFile->Open(GetUsedLogPath(), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE | FILEMODE_NOARCHIVE);
	uint32 nNames = 0;
	// Reserves the first four bytes with a count of 0. The true count is known only after the
	// loop, which then seeks back to overwrite them.
	spFile->WriteLE(nNames);
	for (int ID = 0; ID < m_IDCapacity; ID++)
	{
		const CTC_TxtIDInfo& Info = m_lTxtIDInfo[ID];
		if (!(Info.GetFlags() & CTC_TXTIDFLAGS_USED))
			continue;
		const int iTC = Info.GetTxtClass();
		// A used flag may belong to a record whose class slot is empty; such IDs are left out.
		CTextureContainer* pTC = (iTC < m_lpTC.Len()) ? m_lpTC[iTC] : nullptr;
		if (!pTC)
			continue;
		// Textures of other container classes are not logged, even when used.
		if (!IsContainerOfClass(pTC, "CTextureContainer_Plain") && !IsContainerOfClass(pTC, "CTextureContainer_VirtualXTC") &&
			!IsContainerOfClass(pTC, "CTextureContainer_VirtualXTC2"))
			continue;
		pTC->GetName(Info.GetLocal()).Write(spFile.Get());
		// Counts only names actually written, so the number at the front matches the entries that
		// follow.
		nNames++;
	}
	spFile->Seek(0);
	spFile->WriteLE(nNames);
	spFile->Close();
}
