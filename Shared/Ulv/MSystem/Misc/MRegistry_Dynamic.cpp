// The editable registry node, and the typed reads every registry form shares.
#include "Misc/MRegistry.h"

#include "MDA_Hash.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

MRTC_IMPLEMENT_UNREGISTERED(CRegistry_Dynamic, CReferenceCount);

namespace
{
std::atomic<int> g_nLiveRegistryNodes{0};

// Children above this count are never hashed (the hash's ID range).
constexpr int REGISTRY_MAXHASHEDCHILDREN = 32768;
// Children a node needs before auto-hashing builds a hash.
constexpr int REGISTRY_AUTOHASH_MINCHILDREN = 8;

const char* NonNull(const char* _p)
{
	return _p ? _p : "";
}

// Float to integer, truncated toward zero; values outside the 32-bit range saturate
// and NaN gives 0, so no conversion is undefined.
int32 TruncateToInt32(fp64 _Value)
{
	if (!(_Value == _Value))
		return 0;
	if (_Value >= 2147483647.0)
		return 2147483647;
	if (_Value <= -2147483648.0)
		return int32(-2147483647 - 1);
	return int32(_Value);
}

// Float conversion of a text, kept inside the float range.
fp32 TextToFloat(const CStr& _Text)
{
	fp64 v = _Text.Val_fp8();
	if (!(v == v))
		return 0.0f;
	if (v > 3.4028234663852886e38)
		return HUGE_VALF;
	if (v < -3.4028234663852886e38)
		return -HUGE_VALF;
	return fp32(v);
}

bool NameMatches(const CRegistry* _pReg, const char* _pName)
{
	return CStrBase::CompareNoCase(_pReg->GetThisName(), _pName) == 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// CRegistry: typed reads on top of the other operations
// ---------------------------------------------------------------------------------
CStr CRegistry::GetName(int _iChild) const
{
	return GetChild(_iChild)->GetThisName();
}

const char* CRegistry::GetName2(int _iChild) const
{
	return GetChild(_iChild)->GetThisName2();
}

CStr CRegistry::GetValue(const char* _pPath) const
{
	return GetValue(_pPath, CStr());
}

CStr CRegistry::GetValue(const char* _pPath, CStr _Default, bool _bAdd)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		return pReg->GetThisValue();
	if (_bAdd && _pPath)
		AddKey(_pPath, _Default);
	return _Default;
}

CStr CRegistry::GetValue(const char* _pPath, CStr _Default) const
{
	const CRegistry* pReg = Find(_pPath);
	return pReg ? pReg->GetThisValue() : _Default;
}

CStr CRegistry::GetValue(int _iChild) const
{
	return GetChild(_iChild)->GetThisValue();
}

int32 CRegistry::GetValuei(const char* _pPath) const
{
	return GetValuei(_pPath, 0);
}

int32 CRegistry::GetValuei(const char* _pPath, int32 _Default, bool _bAdd)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		return pReg->GetThisValuei();
	if (_bAdd && _pPath)
		AddKeyi(_pPath, _Default);
	return _Default;
}

int32 CRegistry::GetValuei(const char* _pPath, int32 _Default) const
{
	const CRegistry* pReg = Find(_pPath);
	return pReg ? pReg->GetThisValuei() : _Default;
}

int32 CRegistry::GetValuei(int _iChild) const
{
	return GetChild(_iChild)->GetThisValuei();
}

fp32 CRegistry::GetValuef(const char* _pPath) const
{
	return GetValuef(_pPath, 0.0f);
}

fp32 CRegistry::GetValuef(const char* _pPath, fp32 _Default, bool _bAdd)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		return pReg->GetThisValuef();
	if (_bAdd && _pPath)
		AddKeyf(_pPath, _Default);
	return _Default;
}

fp32 CRegistry::GetValuef(const char* _pPath, fp32 _Default) const
{
	const CRegistry* pReg = Find(_pPath);
	return pReg ? pReg->GetThisValuef() : _Default;
}

fp32 CRegistry::GetValuef(int _iChild) const
{
	return GetChild(_iChild)->GetThisValuef();
}

TList_Vector<uint8> CRegistry::GetValued(const char* _pPath)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg && pReg->GetType() == REGISTRY_TYPE_DATA)
		return pReg->GetThisValued();
	return TList_Vector<uint8>();
}

TList_Vector<uint8> CRegistry::GetValued(const char* _pPath) const
{
	const CRegistry* pReg = Find(_pPath);
	if (pReg && pReg->GetType() == REGISTRY_TYPE_DATA)
		return pReg->GetThisValued();
	return TList_Vector<uint8>();
}

TList_Vector<uint8> CRegistry::GetValued(int _iChild)
{
	return GetChild(_iChild)->GetThisValued();
}

TList_Vector<uint8> CRegistry::GetValued(int _iChild) const
{
	return GetChild(_iChild)->GetThisValued();
}

// ---------------------------------------------------------------------------------
// CRegistry_Dynamic: life cycle
// ---------------------------------------------------------------------------------
CRegistry_Dynamic::CRegistry_Dynamic()
	: m_Flags(0), m_UserFlags(0), m_Type(REGISTRY_TYPE_STR), m_Valuei(0), m_Valuef(0.0f), m_pHash(nullptr)
{
	g_nLiveRegistryNodes++;
}

CRegistry_Dynamic::CRegistry_Dynamic(const CRegistry_Dynamic& _Reg)
	: CRegistry(), CReferenceCount(), m_Flags(0), m_UserFlags(0), m_Type(REGISTRY_TYPE_STR), m_Valuei(0),
	  m_Valuef(0.0f), m_pHash(nullptr)
{
	g_nLiveRegistryNodes++;
	AssignDynamic(_Reg);
}

CRegistry_Dynamic::~CRegistry_Dynamic()
{
	ClearHash();
	m_Name.Clear();
	m_Value.Clear();
	m_lChildren.Clear();
	g_nLiveRegistryNodes--;
}

CRegistry_Dynamic& CRegistry_Dynamic::operator=(const CRegistry_Dynamic& _Reg)
{
	if (&_Reg != this)
		AssignDynamic(_Reg);
	return *this;
}

int CRegistry_Dynamic::GetNumLiveNodes()
{
	return g_nLiveRegistryNodes;
}

spCRegistry CRegistry_Dynamic::NewNode(const char* _pFunction)
{
	CRegistry_Dynamic* pReg = new CRegistry_Dynamic;
	if (!pReg)
		ThrowMemError_static(_pFunction);
	return spCRegistry(pReg);
}

void CRegistry_Dynamic::ClearHash() const
{
	delete m_pHash;
	m_pHash = nullptr;
}

void CRegistry_Dynamic::UpdateHash() const
{
	if (m_pHash)
		return;
	int nChildren = m_lChildren.Len();
	if (nChildren < 1 || nChildren > REGISTRY_MAXHASHEDCHILDREN)
		return;
	if (!(m_Flags & REGFLAGS_HASHING) &&
		!((m_Flags & REGFLAGS_AUTOHASHING) && nChildren >= REGISTRY_AUTOHASH_MINCHILDREN))
		return;

	CStringHash* pHash = new CStringHash;
	if (!pHash)
		ThrowMemError("FindIndex");
	try
	{
		pHash->Create(nChildren, false, 8);
		for (int i = 0; i < nChildren; i++)
			pHash->Insert(i, m_lChildren[i]->GetThisName());
	}
	catch (...)
	{
		delete pHash;
		throw;
	}
	m_pHash = pHash;
}

// Copies another dynamic node. The new child list is built before anything of this
// node changes, so the source may be one of this node's own descendants.
void CRegistry_Dynamic::AssignDynamic(const CRegistry_Dynamic& _Reg)
{
	TList_Vector<spCRegistry> lChildren;
	int nChildren = _Reg.m_lChildren.Len();
	if (nChildren)
	{
		lChildren.SetLen(nChildren);
		for (int i = 0; i < nChildren; i++)
			lChildren[i] = _Reg.m_lChildren[i]->Duplicate();
	}

	ClearHash();
	m_Flags = _Reg.m_Flags;
	m_UserFlags = _Reg.m_UserFlags;
	m_Type = _Reg.m_Type;
	m_Name = _Reg.m_Name;
	m_Value = _Reg.m_Value;
	m_Valuei = _Reg.m_Valuei;
	m_Valuef = _Reg.m_Valuef;
	// A byte copy, so the two nodes never share (and so never change) one block.
	TList_Vector<uint8> lData;
	int nBytes = _Reg.m_lData.Len();
	if (nBytes)
	{
		lData.SetLen(nBytes);
		memcpy(lData.GetBasePtr(), _Reg.m_lData.GetBasePtr(), size_t(nBytes));
	}
	m_lData = lData;
	m_lChildren = lChildren;
}

CRegistry& CRegistry_Dynamic::operator=(const CRegistry& _Reg)
{
	if (&_Reg == this)
		return *this;
	const CRegistry_Dynamic* pDynamic = dynamic_cast<const CRegistry_Dynamic*>(&_Reg);
	if (pDynamic)
	{
		AssignDynamic(*pDynamic);
		return *this;
	}

	// Any other form, through the interface.
	TList_Vector<spCRegistry> lChildren;
	int nChildren = _Reg.GetNumChildren();
	if (nChildren)
	{
		lChildren.SetLen(nChildren);
		for (int i = 0; i < nChildren; i++)
			lChildren[i] = _Reg.GetChild(i)->Duplicate();
	}
	ClearHash();
	CStr Name = _Reg.GetThisName();
	if (_Reg.GetType() == REGISTRY_TYPE_DATA)
	{
		TList_Vector<uint8> lData = _Reg.GetThisValued();
		m_Name = Name;
		SetThisKeyd(lData.GetBasePtr(), lData.Len(), false);
	}
	else
	{
		m_Name = Name;
		SetThisKey(_Reg.GetThisValue());
	}
	m_Flags = (_Reg.IsDirty() ? REGFLAGS_DIRTY : 0);
	m_UserFlags = int8(uint8(_Reg.GetThisUserFlags()));
	m_lChildren = lChildren;
	return *this;
}

bool CRegistry_Dynamic::operator==(const CRegistry& _Reg) const
{
	if (&_Reg == this)
		return true;
	if (GetThisValue() != _Reg.GetThisValue() || GetThisName() != _Reg.GetThisName())
		return false;
	int nChildren = m_lChildren.Len();
	if (nChildren != _Reg.GetNumChildren())
		return false;
	for (int i = 0; i < nChildren; i++)
		if (*m_lChildren[i] != *_Reg.GetChild(i))
			return false;
	return true;
}

bool CRegistry_Dynamic::operator!=(const CRegistry& _Reg) const
{
	return !operator==(_Reg);
}

spCRegistry CRegistry_Dynamic::Duplicate() const
{
	spCRegistry spReg = NewNode("Duplicate");
	static_cast<CRegistry_Dynamic*>(spReg.Get())->AssignDynamic(*this);
	return spReg;
}

void CRegistry_Dynamic::Clear()
{
	ClearHash();
	m_Flags = 0;
	m_UserFlags = 0;
	m_Type = REGISTRY_TYPE_STR;
	m_Valuei = 0;
	m_Valuef = 0.0f;
	m_Name.Clear();
	m_Value.Clear();
	m_lData.Clear();
	// Released through a local list, so a child that holds the last reference to
	// something still in use here goes only after this node is consistent.
	TList_Vector<spCRegistry> lOld = m_lChildren;
	m_lChildren = TList_Vector<spCRegistry>();
}

void CRegistry_Dynamic::CreateIndexed(int _nChildren)
{
	if (_nChildren < 0)
	{
		MRTC_AssertReport("CRegistry_Dynamic::CreateIndexed: negative child count.");
		_nChildren = 0;
	}
	ClearHash();
	m_Flags |= REGFLAGS_INDEXED;
	TList_Vector<spCRegistry> lChildren;
	if (_nChildren)
	{
		lChildren.SetLen(_nChildren);
		for (int i = 0; i < _nChildren; i++)
			lChildren[i] = NewNode("CreateIndexed.");
	}
	m_lChildren = lChildren;
}

// ---------------------------------------------------------------------------------
// Children
// ---------------------------------------------------------------------------------
int CRegistry_Dynamic::GetNumChildren() const
{
	return m_lChildren.Len();
}

void CRegistry_Dynamic::SetNumChildren(int _nChildren)
{
	ClearHash();
	if (_nChildren <= 0)
	{
		if (_nChildren < 0)
			MRTC_AssertReport("CRegistry_Dynamic::SetNumChildren: negative child count.");
		TList_Vector<spCRegistry> lOld = m_lChildren;
		m_lChildren = TList_Vector<spCRegistry>();
		return;
	}
	int nOld = m_lChildren.Len();
	m_lChildren.SetLen(_nChildren);
	for (int i = nOld; i < _nChildren; i++)
		m_lChildren[i] = NewNode("SetNumChildren");
}

const CRegistry* CRegistry_Dynamic::GetChild(int _iChild) const
{
	if (!ValidChild(_iChild))
		ThrowError("GetChild", CStr("Index out of range. (%d/%d)", _iChild, m_lChildren.Len()).Str());
	return m_lChildren[_iChild];
}

CRegistry* CRegistry_Dynamic::GetChild(int _iChild)
{
	if (!ValidChild(_iChild))
		ThrowError("GetChild", CStr("Index out of range. (%d/%d)", _iChild, m_lChildren.Len()).Str());
	return m_lChildren[_iChild];
}

const CRegistry* CRegistry_Dynamic::GetChild2(int _iChild) const
{
	if (!ValidChild(_iChild))
		MRTC_AssertReport("Index out of range!! This method should only be used when iterating children..");
	return m_lChildren[_iChild];
}

int CRegistry_Dynamic::GetNumNodes_r() const
{
	int n = 1;
	int nChildren = m_lChildren.Len();
	for (int i = 0; i < nChildren; i++)
		n += m_lChildren[i]->GetNumNodes_r();
	return n;
}

bool CRegistry_Dynamic::ValidChild(int _iChild) const
{
	return _iChild >= 0 && _iChild < m_lChildren.Len();
}

void CRegistry_Dynamic::EnableHashing(bool _bRecursive)
{
	m_Flags |= REGFLAGS_HASHING;
	if (_bRecursive)
	{
		int nChildren = m_lChildren.Len();
		for (int i = 0; i < nChildren; i++)
			m_lChildren[i]->EnableHashing(true);
	}
}

void CRegistry_Dynamic::EnableAutoHashing(bool _bRecursive)
{
	m_Flags |= REGFLAGS_AUTOHASHING;
	if (_bRecursive)
	{
		int nChildren = m_lChildren.Len();
		for (int i = 0; i < nChildren; i++)
			m_lChildren[i]->EnableAutoHashing(true);
	}
}

bool CRegistry_Dynamic::IsDirty() const
{
	return (m_Flags & REGFLAGS_DIRTY) != 0;
}

void CRegistry_Dynamic::ClearDirty()
{
	m_Flags &= ~REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::SetDirty()
{
	m_Flags |= REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::SetThisUserFlags(int _Flags)
{
	m_UserFlags = int8(uint8(_Flags));
}

int CRegistry_Dynamic::GetThisUserFlags() const
{
	return m_UserFlags;
}

void CRegistry_Dynamic::SetUserFlags(int _iChild, int _Flags)
{
	GetChild(_iChild)->SetThisUserFlags(_Flags);
}

int CRegistry_Dynamic::GetUserFlags(int _iChild) const
{
	return GetChild(_iChild)->GetThisUserFlags();
}

int CRegistry_Dynamic::GetType() const
{
	return m_Type;
}

void CRegistry_Dynamic::Sort(bool _bOption0, bool _bOption1)
{
	ClearHash();
	int nChildren = m_lChildren.Len();
	if (nChildren > 1)
	{
		std::vector<spCRegistry> lSorted(m_lChildren.GetBasePtr(), m_lChildren.GetBasePtr() + nChildren);
		std::stable_sort(lSorted.begin(), lSorted.end(), [](const spCRegistry& _a, const spCRegistry& _b) {
			return CStrBase::CompareNoCase(_a->GetThisName(), _b->GetThisName()) < 0;
		});
		for (int i = 0; i < nChildren; i++)
			m_lChildren[i] = lSorted[size_t(i)];
	}
	for (int i = 0; i < nChildren; i++)
		m_lChildren[i]->Sort(_bOption0, _bOption1);
}

// ---------------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------------
int CRegistry_Dynamic::FindIndex(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue) const
{
	const char* pName = NonNull(_pName);
	const char* pValue = NonNull(_pValue);
	int nChildren = m_lChildren.Len();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = m_lChildren[i];
		if (!NameMatches(pChild, pName))
			continue;
		CStr Value = pChild->GetThisValue();
		int Cmp = _bCaseSensitiveValue ? CStrBase::Compare(Value, pValue) : CStrBase::CompareNoCase(Value, pValue);
		if (Cmp == 0)
			return i;
	}
	return -1;
}

int CRegistry_Dynamic::FindIndex(const char* _pName) const
{
	const char* pName = NonNull(_pName);
	UpdateHash();
	if (m_pHash)
	{
		int iChild = m_pHash->GetIndex(pName);
		if (iChild < 0)
			return -1;
		if (ValidChild(iChild) && NameMatches(m_lChildren[iChild], pName))
			return iChild;
		// A child was renamed behind this node's back: the hash is stale. Build it again
		// so that a hit is always a child of that name.
		ClearHash();
		UpdateHash();
		if (m_pHash)
		{
			iChild = m_pHash->GetIndex(pName);
			if (iChild >= 0 && ValidChild(iChild) && NameMatches(m_lChildren[iChild], pName))
				return iChild;
			return -1;
		}
	}
	int nChildren = m_lChildren.Len();
	for (int i = 0; i < nChildren; i++)
		if (NameMatches(m_lChildren[i], pName))
			return i;
	return -1;
}

const CRegistry* CRegistry_Dynamic::FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue) const
{
	int iChild = FindIndex(_pName, _pValue, _bCaseSensitiveValue);
	return (iChild >= 0) ? GetChild(iChild) : nullptr;
}

CRegistry* CRegistry_Dynamic::FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue)
{
	int iChild = FindIndex(_pName, _pValue, _bCaseSensitiveValue);
	return (iChild >= 0) ? GetChild(iChild) : nullptr;
}

const CRegistry* CRegistry_Dynamic::FindChild(const char* _pName) const
{
	int iChild = FindIndex(_pName);
	return (iChild >= 0) ? GetChild(iChild) : nullptr;
}

CRegistry* CRegistry_Dynamic::FindChild(const char* _pName)
{
	int iChild = FindIndex(_pName);
	return (iChild >= 0) ? GetChild(iChild) : nullptr;
}

namespace
{
// Calls _Step for each backslash-separated part of a path; stops when it returns false.
template <class TStep>
void ForEachPathPart(const char* _pPath, TStep _Step)
{
	const char* pPart = _pPath;
	for (;;)
	{
		const char* pEnd = strchr(pPart, '\\');
		CStr Part;
		int Len = pEnd ? int(pEnd - pPart) : int(strlen(pPart));
		Part.Capture(pPart, Len);
		if (!_Step(Part, pEnd == nullptr))
			return;
		if (!pEnd)
			return;
		pPart = pEnd + 1;
	}
}
} // namespace

const CRegistry* CRegistry_Dynamic::GetDir(const char* _pPath) const
{
	if (!_pPath)
		return nullptr;
	if (!*_pPath)
		return this;
	const CRegistry* pNode = this;
	ForEachPathPart(_pPath, [&](const CStr& _Part, bool) {
		pNode = pNode->FindChild(_Part.Str());
		return pNode != nullptr;
	});
	return pNode;
}

CRegistry* CRegistry_Dynamic::GetDir(const char* _pPath)
{
	return const_cast<CRegistry*>(static_cast<const CRegistry_Dynamic*>(this)->GetDir(_pPath));
}

const CRegistry* CRegistry_Dynamic::Find(const char* _pPath) const
{
	if (!_pPath)
		return nullptr;
	if (!strchr(_pPath, '\\'))
		return FindChild(_pPath);
	return GetDir(_pPath);
}

CRegistry* CRegistry_Dynamic::Find(const char* _pPath)
{
	return const_cast<CRegistry*>(static_cast<const CRegistry_Dynamic*>(this)->Find(_pPath));
}

CRegistry* CRegistry_Dynamic::CreateDir(const char* _pPath)
{
	if (!_pPath || !*_pPath)
		return this;
	CRegistry* pNode = this;
	ForEachPathPart(_pPath, [&](const CStr& _Part, bool) {
		CRegistry* pChild = pNode->FindChild(_Part.Str());
		if (!pChild)
		{
			spCRegistry spNew = NewNode("CreateDir");
			CRegistry_Dynamic* pNew = static_cast<CRegistry_Dynamic*>(spNew.Get());
			pNew->m_Name = _Part;
			int nBefore = pNode->GetNumChildren();
			pNode->AddReg(spNew);
			// A read-only node (of a compiled registry) refuses the child: the path
			// cannot be made, and the new node goes with spNew.
			if (pNode->GetNumChildren() != nBefore + 1 || pNode->GetChild(nBefore) != pNew)
			{
				pNode = nullptr;
				return false;
			}
			pChild = pNew;
		}
		pNode = pChild;
		return true;
	});
	return pNode;
}

bool CRegistry_Dynamic::DeleteDir(const char* _pPath)
{
	if (!_pPath || !*_pPath)
		return false;
	CRegistry* pParent = this;
	const char* pLast = strrchr(_pPath, '\\');
	CStr LastName;
	if (pLast)
	{
		CStr ParentPath;
		ParentPath.Capture(_pPath, int(pLast - _pPath));
		// The parent path is walked part by part (an empty parent text is a child with
		// an empty name, not this node).
		pParent = this;
		bool bFound = true;
		ForEachPathPart(ParentPath.Str(), [&](const CStr& _Part, bool) {
			pParent = pParent->FindChild(_Part.Str());
			bFound = pParent != nullptr;
			return bFound;
		});
		if (!bFound)
			return false;
		LastName = CStr(pLast + 1);
	}
	else
		LastName = CStr(_pPath);
	int iChild = pParent->FindIndex(LastName.Str());
	if (iChild < 0)
		return false;
	// A read-only parent refuses the deletion: then nothing was deleted.
	int nBefore = pParent->GetNumChildren();
	pParent->DeleteKey(iChild);
	return pParent->GetNumChildren() < nBefore;
}

void CRegistry_Dynamic::CopyDir(const CRegistry* _pSource, bool _bRecursive)
{
	if (!_pSource)
	{
		MRTC_AssertReport("CRegistry_Dynamic::CopyDir: null source.");
		return;
	}
	if (_pSource == this)
		return;
	// The source's children are held before this node changes: the source may lie
	// inside this tree, and its children must neither go away nor multiply meanwhile.
	int nChildren = _pSource->GetNumChildren();
	std::vector<spCRegistry> lSource;
	lSource.reserve(size_t(nChildren));
	for (int i = 0; i < nChildren; i++)
		lSource.push_back(spCRegistry(const_cast<CRegistry*>(_pSource->GetChild(i))));

	CStr Name = _pSource->GetThisName();
	CStr Value = _pSource->GetThisValue();
	m_Name = Name;
	if (Value.Len())
		SetThisKey(Value);
	else
		m_Flags |= REGFLAGS_DIRTY;

	for (const spCRegistry& spSourceChild : lSource)
	{
		CStr ChildName = spSourceChild->GetThisName();
		int iChild = FindIndex(ChildName.Str());
		if (iChild < 0)
			AddKey(spSourceChild);
		else if (_bRecursive)
			GetChild(iChild)->CopyDir(spSourceChild, true);
		else
		{
			CRegistry* pChild = GetChild(iChild);
			pChild->RenameThisKey(ChildName.Str());
			pChild->SetThisKey(spSourceChild->GetThisValue());
		}
	}
}

// ---------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------
void CRegistry_Dynamic::SetValueText(const CStr& _Value)
{
	m_Value = _Value;
	m_Valuei = _Value.Val_int();
	m_Valuef = TextToFloat(_Value);
	m_lData = TList_Vector<uint8>();
	m_Flags &= ~REGFLAGS_VALUETEXTVALID;
	m_Flags |= REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::SetThisKey(const char* _pName, CStr _Value)
{
	m_Name = CStr(_pName);
	SetThisKey(_Value);
}

void CRegistry_Dynamic::SetThisKey(const char* _pName, const wchar* _pValue)
{
	m_Name = CStr(_pName);
	SetThisKey(_pValue);
}

void CRegistry_Dynamic::SetThisKey(const char* _pName, const char* _pValue)
{
	m_Name = CStr(_pName);
	SetThisKey(_pValue);
}

void CRegistry_Dynamic::SetThisKey(CStr _Value)
{
	SetValueText(_Value);
	m_Type = (_Value.Len() == 0 || _Value.IsAnsi()) ? REGISTRY_TYPE_STR : REGISTRY_TYPE_STRW;
}

void CRegistry_Dynamic::SetThisKey(const wchar* _pValue)
{
	CStr Value;
	Value.Capture(_pValue);
	SetValueText(Value);
	m_Type = REGISTRY_TYPE_STRW;
}

void CRegistry_Dynamic::SetThisKey(const char* _pValue)
{
	SetValueText(CStr(_pValue));
	m_Type = REGISTRY_TYPE_STR;
}

void CRegistry_Dynamic::SetThisKeyi(const char* _pName, int32 _Value)
{
	m_Name = CStr(_pName);
	SetThisKeyi(_Value);
}

void CRegistry_Dynamic::SetThisKeyi(int32 _Value)
{
	m_Value.Clear();
	m_Valuei = _Value;
	m_Valuef = fp32(_Value);
	m_lData = TList_Vector<uint8>();
	m_Flags &= ~REGFLAGS_VALUETEXTVALID;
	m_Flags |= REGFLAGS_DIRTY;
	m_Type = REGISTRY_TYPE_INT32;
}

void CRegistry_Dynamic::SetThisKeyf(const char* _pName, fp32 _Value)
{
	m_Name = CStr(_pName);
	SetThisKeyf(_Value);
}

void CRegistry_Dynamic::SetThisKeyf(fp32 _Value)
{
	m_Value.Clear();
	m_Valuef = _Value;
	m_Valuei = TruncateToInt32(_Value);
	m_lData = TList_Vector<uint8>();
	m_Flags &= ~REGFLAGS_VALUETEXTVALID;
	m_Flags |= REGFLAGS_DIRTY;
	m_Type = REGISTRY_TYPE_FP32;
}

void CRegistry_Dynamic::SetThisKeyd(const char* _pName, TList_Vector<uint8> _lData, bool _bShare)
{
	m_Name = CStr(_pName);
	SetThisKeyd(_lData, _bShare);
}

void CRegistry_Dynamic::SetThisKeyd(const char* _pName, const uint8* _pData, int _Len, bool _bQuick)
{
	m_Name = CStr(_pName);
	SetThisKeyd(_pData, _Len, _bQuick);
}

void CRegistry_Dynamic::SetThisKeyd(TList_Vector<uint8> _lData, bool _bShare)
{
	if (_bShare)
	{
		SetThisKeyd(nullptr, 0, false);
		m_lData = _lData;
	}
	else
		SetThisKeyd(_lData.GetBasePtr(), _lData.Len(), false);
}

void CRegistry_Dynamic::SetThisKeyd(const uint8* _pData, int _Len, bool _bQuick)
{
	if (_Len < 0 || (_Len > 0 && !_pData))
	{
		MRTC_AssertReport("CRegistry_Dynamic::SetThisKeyd: bad data (null pointer or negative length).");
		_Len = 0;
	}
	// The bytes go into a block of their own: a vector handed out earlier by
	// GetThisValued keeps the old bytes.
	TList_Vector<uint8> lData;
	if (_Len)
	{
		if (_bQuick)
			lData.QuickSetLen(_Len);
		else
			lData.SetLen(_Len);
		memcpy(lData.GetBasePtr(), _pData, size_t(_Len));
	}
	m_Value.Clear();
	m_Valuei = 0;
	m_Valuef = 0.0f;
	m_lData = lData;
	m_Flags &= ~REGFLAGS_VALUETEXTVALID;
	m_Flags |= REGFLAGS_DIRTY;
	m_Type = REGISTRY_TYPE_DATA;
}

void CRegistry_Dynamic::RenameThisKey(const char* _pName)
{
	m_Name = CStr(_pName);
	m_Flags |= REGFLAGS_DIRTY;
}

CStr CRegistry_Dynamic::GetThisName() const
{
	return m_Name;
}

const char* CRegistry_Dynamic::GetThisName2() const
{
	if (m_Name.Len() == 0)
		return nullptr;
	if (!m_Name.IsAnsi())
	{
		MRTC_AssertReport("CRegistry_Dynamic::GetThisName2 doesn't work on unicode strings!");
		return nullptr;
	}
	return m_Name.Str();
}

CStr CRegistry_Dynamic::GetThisValue() const
{
	switch (m_Type)
	{
	case REGISTRY_TYPE_INT32:
		if (!(m_Flags & REGFLAGS_VALUETEXTVALID))
		{
			m_Value = CStr("%d", m_Valuei);
			m_Flags |= REGFLAGS_VALUETEXTVALID;
		}
		return m_Value;
	case REGISTRY_TYPE_FP32:
		if (!(m_Flags & REGFLAGS_VALUETEXTVALID))
		{
			m_Value = CStr("%f", fp64(m_Valuef));
			m_Flags |= REGFLAGS_VALUETEXTVALID;
		}
		return m_Value;
	case REGISTRY_TYPE_DATA:
		return CStr();
	default:
		return m_Value;
	}
}

int32 CRegistry_Dynamic::GetThisValuei() const
{
	return m_Valuei;
}

fp32 CRegistry_Dynamic::GetThisValuef() const
{
	return m_Valuef;
}

TList_Vector<uint8> CRegistry_Dynamic::GetThisValued()
{
	return m_lData;
}

TList_Vector<uint8> CRegistry_Dynamic::GetThisValued() const
{
	return m_lData;
}

// ---------------------------------------------------------------------------------
// Adding, replacing and removing
// ---------------------------------------------------------------------------------
namespace
{
// True when _pNode is _pTarget or holds it anywhere below.
bool Contains_r(const CRegistry* _pNode, const CRegistry* _pTarget)
{
	if (_pNode == _pTarget)
		return true;
	int nChildren = _pNode->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
		if (Contains_r(_pNode->GetChild(i), _pTarget))
			return true;
	return false;
}
} // namespace

void CRegistry_Dynamic::AddReg(spCRegistry _spReg)
{
	// A null child or a node that holds this node would break every walk over the
	// tree (and a cycle of handles is never freed): such calls are refused.
	if (!_spReg)
	{
		MRTC_AssertReport("CRegistry_Dynamic::AddReg: null child.");
		return;
	}
	if (Contains_r(_spReg, this))
	{
		MRTC_AssertReport("CRegistry_Dynamic::AddReg: a node cannot be added below itself.");
		return;
	}
	ClearHash();
	m_lChildren.Add(_spReg);
	m_Flags |= REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::AddKey(const CRegistry* _pSource)
{
	if (!_pSource)
	{
		MRTC_AssertReport("CRegistry_Dynamic::AddKey: null source.");
		return;
	}
	spCRegistry spCopy = _pSource->Duplicate();
	ClearHash();
	m_lChildren.Add(spCopy);
	m_Flags |= REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::AddKey(const char* _pPath, CStr _Value)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKey(_Value);
}

void CRegistry_Dynamic::AddKey(const char* _pPath, const wchar* _pValue)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKey(_pValue);
}

void CRegistry_Dynamic::AddKey(const char* _pPath, const char* _pValue)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKey(_pValue);
}

void CRegistry_Dynamic::AddKeyi(const char* _pPath, int32 _Value)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKeyi(_Value);
}

void CRegistry_Dynamic::AddKeyf(const char* _pPath, fp32 _Value)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKeyf(_Value);
}

void CRegistry_Dynamic::AddKeyd(const char* _pPath, TList_Vector<uint8> _lData, bool _bShare)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKeyd(_lData, _bShare);
}

void CRegistry_Dynamic::AddKeyd(const char* _pPath, const uint8* _pData, int _Len, bool _bQuick)
{
	ClearHash();
	if (CRegistry* pNode = CreateDir(_pPath))
		pNode->SetThisKeyd(_pData, _Len, _bQuick);
}

void CRegistry_Dynamic::SetKey(int _iChild, const CRegistry* _pSource)
{
	if (!_pSource)
	{
		MRTC_AssertReport("CRegistry_Dynamic::SetKey: null source.");
		return;
	}
	if (!ValidChild(_iChild))
	{
		MRTC_AssertReport("CRegistry_Dynamic::SetKey: no child at that index.");
		return;
	}
	spCRegistry spCopy = _pSource->Duplicate();
	m_lChildren[_iChild] = spCopy;
	if (m_pHash)
		m_pHash->Insert(_iChild, spCopy->GetThisName());
	m_Flags |= REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::SetKey(int _iChild, CStr _Value)
{
	GetChild(_iChild)->SetThisKey(_Value);
}

void CRegistry_Dynamic::SetKey(int _iChild, const wchar* _pValue)
{
	GetChild(_iChild)->SetThisKey(_pValue);
}

void CRegistry_Dynamic::SetKey(int _iChild, const char* _pValue)
{
	GetChild(_iChild)->SetThisKey(_pValue);
}

void CRegistry_Dynamic::SetKey(const CRegistry* _pSource)
{
	if (!_pSource)
	{
		MRTC_AssertReport("CRegistry_Dynamic::SetKey: null source.");
		return;
	}
	CStr Name = _pSource->GetThisName();
	int iChild = FindIndex(Name.Str());
	if (iChild >= 0)
		SetKey(iChild, _pSource);
	else
		AddKey(_pSource);
}

void CRegistry_Dynamic::SetKey(const char* _pPath, CStr _Value)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKey(_Value);
	else
		AddKey(_pPath, _Value);
}

void CRegistry_Dynamic::SetKey(const char* _pPath, const wchar* _pValue)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKey(_pValue);
	else
		AddKey(_pPath, _pValue);
}

void CRegistry_Dynamic::SetKey(const char* _pPath, const char* _pValue)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKey(_pValue);
	else
		AddKey(_pPath, _pValue);
}

void CRegistry_Dynamic::SetKeyi(int _iChild, int32 _Value)
{
	GetChild(_iChild)->SetThisKeyi(_Value);
}

void CRegistry_Dynamic::SetKeyi(const char* _pPath, int32 _Value)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKeyi(_Value);
	else
		AddKeyi(_pPath, _Value);
}

void CRegistry_Dynamic::SetKeyf(int _iChild, fp32 _Value)
{
	GetChild(_iChild)->SetThisKeyf(_Value);
}

void CRegistry_Dynamic::SetKeyf(const char* _pPath, fp32 _Value)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKeyf(_Value);
	else
		AddKeyf(_pPath, _Value);
}

void CRegistry_Dynamic::SetKeyd(int _iChild, TList_Vector<uint8> _lData, bool _bShare)
{
	GetChild(_iChild)->SetThisKeyd(_lData, _bShare);
}

void CRegistry_Dynamic::SetKeyd(int _iChild, const uint8* _pData, int _Len, bool _bQuick)
{
	GetChild(_iChild)->SetThisKeyd(_pData, _Len, _bQuick);
}

void CRegistry_Dynamic::SetKeyd(const char* _pPath, TList_Vector<uint8> _lData, bool _bShare)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKeyd(_lData, _bShare);
	else
		AddKeyd(_pPath, _lData, _bShare);
}

void CRegistry_Dynamic::SetKeyd(const char* _pPath, const uint8* _pData, int _Len, bool _bQuick)
{
	CRegistry* pReg = Find(_pPath);
	if (pReg)
		pReg->SetThisKeyd(_pData, _Len, _bQuick);
	else
		AddKeyd(_pPath, _pData, _Len, _bQuick);
}

void CRegistry_Dynamic::RenameKey(int _iChild, const char* _pName)
{
	CRegistry* pChild = GetChild(_iChild);
	pChild->RenameThisKey(_pName);
	if (m_pHash)
		m_pHash->Insert(_iChild, pChild->GetThisName());
}

void CRegistry_Dynamic::RenameKey(const char* _pName, const char* _pNewName)
{
	RenameKey(FindIndex(_pName), _pNewName);
}

void CRegistry_Dynamic::DeleteKey(int _iChild)
{
	if (!ValidChild(_iChild))
		ThrowError("DeleteKey", "Index out of range.");
	ClearHash();
	// The child is released after it has left the list.
	spCRegistry spOld = m_lChildren[_iChild];
	m_lChildren.Del(_iChild);
	m_Flags |= REGFLAGS_DIRTY;
}

void CRegistry_Dynamic::DeleteKey(const char* _pName)
{
	int iChild = FindIndex(_pName);
	if (iChild >= 0)
		DeleteKey(iChild);
	m_Flags |= REGFLAGS_DIRTY;
}
