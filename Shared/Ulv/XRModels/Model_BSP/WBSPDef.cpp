// Tree nodes, faces, portal leaves, portals and the entity key block of compiled
// worlds. Each record is read into a byte buffer of its stored size and its fields are
// taken from there one by one, little-endian; writers build the bytes the same way.
#include "WBSPDef.h"
#include "WBSPDef_Bytes.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>
#include <new>

using namespace NBSPBytes;

// ---------------------------------------------------------------------------------
// CBSP_Node
// ---------------------------------------------------------------------------------
CBSP_Node::CBSP_Node() : m_iPlane(0), m_iNodeFront(0), m_iNodeBack(0), m_iNodeParent(0), m_iiFaces(0), m_Flags(0), m_iPortalLeaf(0)
{
}

// Both stored layouts put the same fields at the same offsets in their first 16 bytes, so one
// decode serves either version. An unknown version raises before anything is read from the file.
void CBSP_Node::Read(CCFile* _pFile, int _Version)
{
	if (_Version != XW_NODE_VERSION && _Version != XW_NODE_VERSION_LEGACY)
		ThrowError_static("CBSP_Node::Read", CStr("Unsupported version %.4x", _Version).Str());

	// The legacy record's two trailing words are read and dropped.
	uint8 Record[XW_NODE_SIZE_LEGACY];
	// The buffer has the legacy size so that either record fits. The length asked for must match
	// the stored version, or the file position would be off for the record that follows.
	_pFile->Read(Record, mint(_Version == XW_NODE_VERSION ? XW_NODE_SIZE : XW_NODE_SIZE_LEGACY));
	m_iPlane = MRTC_LoadLE16(Record + 0);
	m_iNodeFront = MRTC_LoadLE16(Record + 2);
	m_iNodeBack = MRTC_LoadLE16(Record + 4);
	m_iNodeParent = MRTC_LoadLE16(Record + 6);
	// Bytes 8 to 11 have two meanings, and the plane index just loaded picks one, so it has to be
	// decoded first. With a non-zero plane the bytes 05 00 01 00 give the bound nodes 5 and 1;
	// with plane 0 they give m_iiFaces 0x00010005 (65541).
	if (m_iPlane != 0)
	{
		m_iBoundNodeFront = MRTC_LoadLE16(Record + 8);
		m_iBoundNodeBack = MRTC_LoadLE16(Record + 10);
	}
	else
		m_iiFaces = MRTC_LoadLE32(Record + 8);
	m_Flags = MRTC_LoadLE16(Record + 12);
	m_iPortalLeaf = MRTC_LoadLE16(Record + 14);
}

// Produces the current layout and stores no version with it, so whoever loads the record must pass
// XW_NODE_VERSION to Read.
void CBSP_Node::Write(CCFile* _pFile) const
{
	uint8 Record[XW_NODE_SIZE];
	MRTC_StoreLE16(Record + 0, m_iPlane);
	MRTC_StoreLE16(Record + 2, m_iNodeFront);
	MRTC_StoreLE16(Record + 4, m_iNodeBack);
	MRTC_StoreLE16(Record + 6, m_iNodeParent);
	// This has to be the same test as in Read, since the choice between the two forms is not
	// stored apart from the plane index itself.
	if (m_iPlane != 0)
	{
		MRTC_StoreLE16(Record + 8, m_iBoundNodeFront);
		MRTC_StoreLE16(Record + 10, m_iBoundNodeBack);
	}
	else
		MRTC_StoreLE32(Record + 8, m_iiFaces);
	MRTC_StoreLE16(Record + 12, m_Flags);
	MRTC_StoreLE16(Record + 14, m_iPortalLeaf);
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CBSP_CoreFace
// ---------------------------------------------------------------------------------
CBSP_CoreFace::CBSP_CoreFace()
	: m_iiVertices(0), m_nVertices(0), m_iMapping(0), m_iSurface(0), m_Flags(0), m_iPlane(0), m_iiLightNormals(0),
	  m_iMedium(0), m_iLightInfo(0), m_nLightInfo(0)
{
}

// Decodes the packed current record and returns early; the two older layouts share the second half
// of the function and are narrowed to the same members.
void CBSP_CoreFace::Read(CCFile* _pFile, int _Version)
{
	uint8 Record[XW_FACE_SIZE_LEGACY2];
	if (_Version == XW_FACE_VERSION)
	{
		_pFile->Read(Record, mint(XW_FACE_SIZE));
		// The low 24 bits are the first vertex index and the top 8 the count: 0x04000123 means 4
		// vertices starting at 291.
		const uint32 Word = MRTC_LoadLE32(Record);
		m_iiVertices = Word & 0xffffff;
		m_nVertices = Word >> 24;
		m_iMapping = MRTC_LoadLE16(Record + 4);
		m_iSurface = MRTC_LoadLE16(Record + 6);
		m_Flags = MRTC_LoadLE16(Record + 8);
		m_iPlane = MRTC_LoadLE16(Record + 10);
		m_iiLightNormals = MRTC_LoadLE16(Record + 12);
		m_iMedium = MRTC_LoadLE16(Record + 14);
		m_iLightInfo = MRTC_LoadLE16(Record + 16);
		m_nLightInfo = MRTC_LoadLE16(Record + 18);
		return;
	}
	if (_Version != XW_FACE_VERSION_LEGACY && _Version != XW_FACE_VERSION_LEGACY2)
		ThrowError_static("CBSP_CoreFace::Read", CStr("Invalid version: %.4x", _Version).Str());

	// Version 0x0200 leads the 24-byte legacy layout with one dropped word.
	const int Skip = (_Version == XW_FACE_VERSION_LEGACY2) ? 4 : 0;
	// Skip moves the read pointer past the extra leading word, so the offsets below hold for both
	// older layouts.
	_pFile->Read(Record, mint(XW_FACE_SIZE_LEGACY + Skip));
	const uint8* p = Record + Skip;
	const uint32 iiVertices = MRTC_LoadLE32(p + 0);
	const uint32 nVertices = MRTC_LoadLE16(p + 4);
	// The older layouts store a 32-bit index and a 16-bit count, wider than the packed form can
	// carry, so values that would lose bits are reported.
	if (iiVertices >= (1u << 24))
		MRTC_AssertReport("m_iiVertices is 24 bit..");
	if (nVertices >= 256)
		MRTC_AssertReport("m_nVertices is 8 bit..");
	// If the reports above return, loading goes on with the low bits only: a stored count of 300
	// becomes 44.
	m_iiVertices = iiVertices & 0xffffff;
	m_nVertices = nVertices & 0xff;
	m_iMapping = MRTC_LoadLE16(p + 6);
	m_iSurface = MRTC_LoadLE16(p + 8);
	m_Flags = MRTC_LoadLE16(p + 10);
	m_iPlane = MRTC_LoadLE16(p + 12);
	m_iiLightNormals = MRTC_LoadLE16(p + 14);
	m_iMedium = MRTC_LoadLE16(p + 16);
	// p + 18: a word read and dropped.
	m_iLightInfo = MRTC_LoadLE16(p + 20);
	m_nLightInfo = MRTC_LoadLE16(p + 22);
}

void CBSP_CoreFace::Write(CCFile* _pFile) const
{
	uint8 Record[XW_FACE_SIZE];
	// Reverses the unpacking in Read: start 291 and count 4 give 0x04000123. The start must stay
	// below 1 << 24, or its upper bits would mix into the count. The count is widened to uint32
	// before the shift so that 128 or more does not reach the sign bit of an int.
	MRTC_StoreLE32(Record + 0, uint32(m_iiVertices) | (uint32(m_nVertices) << 24));
	MRTC_StoreLE16(Record + 4, m_iMapping);
	MRTC_StoreLE16(Record + 6, m_iSurface);
	MRTC_StoreLE16(Record + 8, m_Flags);
	MRTC_StoreLE16(Record + 10, m_iPlane);
	MRTC_StoreLE16(Record + 12, m_iiLightNormals);
	MRTC_StoreLE16(Record + 14, m_iMedium);
	MRTC_StoreLE16(Record + 16, m_iLightInfo);
	MRTC_StoreLE16(Record + 18, m_nLightInfo);
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CBSP_PortalLeaf
// ---------------------------------------------------------------------------------
CBSP_PortalLeaf::CBSP_PortalLeaf()
	: m_iNode(0), m_LeafWord(0), m_nPortals(0), m_iiPortals(0), m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)),
	  m_ContainsMedium(0), m_iMedium(0), m_iPVS(0), m_LeafWord2(0), m_lLeafHalves{0, 0}, m_lLeafBytes{},
	  m_iLightVolume(0), m_LastHalf(0), m_FaceBoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_nAllFaces(0),
	  m_nMask8Faces(0), m_nMask512Faces(0), m_nVBFP(0), m_iiAllFaces(0), m_iiMask8Faces(0), m_iiMask512Faces(0),
	  m_iVBFP(0), m_iVertexMin(0), m_nVertexRange(0), m_LightMarker(0), m_BasePriority(0), m_iFogBox(0)
{
}

// Without _bVersioned no version word is consumed and the record is taken as the legacy layout.
// That layout lacks m_iLightVolume and m_LastHalf, which then keep the values they had before the
// call, as do the members that neither layout stores.
void CBSP_PortalLeaf::Read(CCFile* _pFile, bool _bVersioned)
{
	int Version = XW_PORTALLEAF_VERSION_LEGACY;
	if (_bVersioned)
	{
		int16 StoredVersion;
		_pFile->ReadLE(StoredVersion);
		Version = StoredVersion;
	}
	if (Version != XW_PORTALLEAF_VERSION && Version != XW_PORTALLEAF_VERSION_LEGACY)
		ThrowError_static("CBSP_PortalLeaf::Read", CStr("Invalid portal-leaf version. %.4x", Version).Str());

	// The body after the version word: 64 bytes in version 0x0200, 60 in 0x0100.
	uint8 Record[XW_PORTALLEAF_SIZE - 2];
	const uint8* p = Record;
	if (Version == XW_PORTALLEAF_VERSION)
	{
		_pFile->Read(Record, mint(XW_PORTALLEAF_SIZE - 2));
		// The current layout only adds these two words in front. Moving p past them lets the
		// offsets below serve both versions: 4 + 60 bytes here, 60 in the legacy body.
		m_iLightVolume = MRTC_LoadLE16(Record + 0);
		m_LastHalf = MRTC_LoadLE16(Record + 2);
		p += 4;
	}
	else
		_pFile->Read(Record, mint(XW_PORTALLEAF_SIZE_LEGACY));
	m_LeafWord = MRTC_LoadLE32(p + 0);
	m_nPortals = MRTC_LoadLE16(p + 4);
	m_iiPortals = MRTC_LoadLE16(p + 6);
	LoadBox(p + 8, m_BoundBox);
	m_ContainsMedium = MRTC_LoadLE32(p + 32);
	// The signed indices are loaded as unsigned words and cast, so stored 0xFFFFFFFF comes back as
	// -1.
	m_iMedium = int32(MRTC_LoadLE32(p + 36));
	m_iPVS = int32(MRTC_LoadLE32(p + 40));
	m_LeafWord2 = MRTC_LoadLE32(p + 44);
	m_lLeafHalves[0] = MRTC_LoadLE16(p + 48);
	m_lLeafHalves[1] = MRTC_LoadLE16(p + 50);
	memcpy(m_lLeafBytes, p + 52, sizeof(m_lLeafBytes));
}

// The version word is part of this record, so it must be read back with _bVersioned set. Offsets
// are therefore 2 higher than in Read's buffer, which starts after that word: m_LeafWord is at 6
// here and at 4 there.
void CBSP_PortalLeaf::Write(CCFile* _pFile) const
{
	uint8 Record[XW_PORTALLEAF_SIZE];
	MRTC_StoreLE16(Record + 0, XW_PORTALLEAF_VERSION);
	MRTC_StoreLE16(Record + 2, m_iLightVolume);
	MRTC_StoreLE16(Record + 4, m_LastHalf);
	MRTC_StoreLE32(Record + 6, m_LeafWord);
	MRTC_StoreLE16(Record + 10, m_nPortals);
	MRTC_StoreLE16(Record + 12, m_iiPortals);
	StoreBox(Record + 14, m_BoundBox);
	MRTC_StoreLE32(Record + 38, m_ContainsMedium);
	MRTC_StoreLE32(Record + 42, uint32(m_iMedium));
	MRTC_StoreLE32(Record + 46, uint32(m_iPVS));
	MRTC_StoreLE32(Record + 50, m_LeafWord2);
	MRTC_StoreLE16(Record + 54, m_lLeafHalves[0]);
	MRTC_StoreLE16(Record + 56, m_lLeafHalves[1]);
	memcpy(Record + 58, m_lLeafBytes, sizeof(m_lLeafBytes));
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CBSP_Portal
// ---------------------------------------------------------------------------------
CBSP_Portal::CBSP_Portal()
	: m_iiVertices(0), m_nVertices(0), m_Carried8(0), m_iPortalState(0), m_iPlane(0), m_iNodeFront(0), m_iNodeBack(0),
	  m_Carried16(0), m_iFogPortal(0), m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0))
{
}

// The record has a single layout and no version. The bounding box is not part of it, so m_BoundBox
// keeps its earlier value after a read.
void CBSP_Portal::Read(CCFile* _pFile)
{
	uint8 Record[XW_PORTAL_SIZE];
	_pFile->Read(Record, mint(sizeof(Record)));
	m_iiVertices = int32(MRTC_LoadLE32(Record + 0));
	m_nVertices = Record[4];
	m_Carried8 = Record[5];
	m_iPortalState = MRTC_LoadLE16(Record + 6);
	m_iPlane = MRTC_LoadLE16(Record + 8);
	m_iNodeFront = MRTC_LoadLE16(Record + 10);
	m_iNodeBack = MRTC_LoadLE16(Record + 12);
	m_Carried16 = MRTC_LoadLE16(Record + 14);
	m_iFogPortal = MRTC_LoadLE16(Record + 16);
}

void CBSP_Portal::Write(CCFile* _pFile) const
{
	uint8 Record[XW_PORTAL_SIZE];
	MRTC_StoreLE32(Record + 0, uint32(m_iiVertices));
	Record[4] = m_nVertices;
	Record[5] = m_Carried8;
	MRTC_StoreLE16(Record + 6, m_iPortalState);
	MRTC_StoreLE16(Record + 8, m_iPlane);
	MRTC_StoreLE16(Record + 10, m_iNodeFront);
	MRTC_StoreLE16(Record + 12, m_iNodeBack);
	MRTC_StoreLE16(Record + 14, m_Carried16);
	MRTC_StoreLE16(Record + 16, m_iFogPortal);
	_pFile->Write(Record, mint(sizeof(Record)));
}

// ---------------------------------------------------------------------------------
// CWObjectAttributes
// ---------------------------------------------------------------------------------
CWObjectAttributes::CWObjectAttributes() : m_nKeys(0), m_DataSize(0), m_pData(nullptr)
{
}

CWObjectAttributes::~CWObjectAttributes()
{
	Free();
}

// Leaves the object empty and can be called repeatedly. With the key count at zero, Text refuses
// every index, so the released block is not reached through it.
void CWObjectAttributes::Free()
{
	delete[] m_pData;
	m_pData = nullptr;
	m_nKeys = 0;
	m_DataSize = 0;
}

// Builds one block: a table of two 32-bit offsets per key (key, then value), followed by the
// zero-terminated texts. Surplus values are ignored. The old contents are released only once the
// new block is complete, so a failure leaves them in place.
void CWObjectAttributes::Create(const TList_Vector<CStr>& _lKeys, const TList_Vector<CStr>& _lValues)
{
	const int nKeys = _lKeys.Len();
	if (_lValues.Len() < nKeys)
		ThrowError("Create", "Fewer values than keys.");

	// The sum is kept in 64 bits so that the limit check below sees the true size. For the single
	// pair "a" and "bc" it is 8 + 1 + 2 + 2 = 13, rounded up to 16.
	int64 Size = 8 * int64(nKeys);
	for (int i = 0; i < nKeys; i++)
		Size += int64(_lKeys[i].Len()) + int64(_lValues[i].Len()) + 2;
	Size = (Size + 3) & ~int64(3);
	if (Size > 0x7fffffff)
		ThrowError("Create", "Attributes too large.");

	// At least one byte is allocated, so m_pData is not null even when there are no keys.
	uint8* pData = new (std::nothrow) uint8[size_t(Size ? Size : 1)];
	if (!pData)
		ThrowMemError("Create");
	// Clears the up to three padding bytes too, because Write stores the block whole.
	memset(pData, 0, size_t(Size));

	int64 Pos = 8 * int64(nKeys);
	for (int i = 0; i < nKeys; i++)
	{
		const CStr* pTexts[2] = {&_lKeys[i], &_lValues[i]};
		for (int Which = 0; Which < 2; Which++)
		{
			// Offsets count from the start of the block, table included. For "a" and "bc" they are
			// 8 and 10, and Pos ends at 13.
			MRTC_StoreLE32(pData + 8 * i + 4 * Which, uint32(Pos));
			const int Len = pTexts[Which]->Len();
			memcpy(pData + Pos, pTexts[Which]->Str(), size_t(Len));
			pData[Pos + Len] = 0;
			Pos += Len + 1;
		}
	}
	if (Pos > Size)
	{
		delete[] pData;
		ThrowError("Create", CStr("Internal error %d/%d", int(Pos), int(Size)).Str());
	}

	Free();
	m_pData = pData;
	m_nKeys = nKeys;
	m_DataSize = int32(Size);
}

// Only the index is checked here; the stored offset is relied on because Create made it or Read
// verified it. The pointer leads into the block and is valid until the next Free, Create or Read.
const char* CWObjectAttributes::Text(int _iKey, int _Which, const char* _pFunction) const
{
	if (_iKey < 0 || _iKey >= m_nKeys)
		ThrowError(_pFunction, "Invalid index.");
	return reinterpret_cast<const char*>(m_pData + MRTC_LoadLE32(m_pData + 8 * _iKey + 4 * _Which));
}

CStr CWObjectAttributes::GetKeyName(int _i) const
{
	return CStr(Text(_i, 0, "GetKeyName"));
}

CStr CWObjectAttributes::GetKeyValue(int _i) const
{
	return CStr(Text(_i, 1, "GetKeyValue"));
}

// Searches in order and compares case-sensitively, so the first of several equal keys wins. A null
// name is compared as an empty string; -1 means not found.
int CWObjectAttributes::GetKeyIndex(const char* _pName) const
{
	for (int i = 0; i < m_nKeys; i++)
		if (strcmp(Text(i, 0, "GetKeyIndex"), _pName ? _pName : "") == 0)
			return i;
	return -1;
}

// The block goes out unchanged after the two counts: its offsets are already little-endian and
// relative, so they need no conversion.
void CWObjectAttributes::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(m_nKeys);
	_pFile->WriteLE(m_DataSize);
	if (m_DataSize > 0)
		_pFile->Write(m_pData, mint(m_DataSize));
}

// Unlike Create, this empties the object first, so any failure leaves it without keys. The members
// are set only after the whole block has been checked.
void CWObjectAttributes::Read(CCFile* _pFile)
{
	Free();
	int32 nKeys, DataSize;
	_pFile->ReadLE(nKeys);
	_pFile->ReadLE(DataSize);
	// The counts are outside data: they must describe a block that the file holds and
	// whose offset table fits it before anything is allocated.
	if (nKeys < 0 || DataSize < 0 || 8 * int64(nKeys) > int64(DataSize))
		ThrowError("Read", CStr("Invalid attribute block: %d keys in %d bytes.", nKeys, DataSize).Str());
	if (int64(DataSize) > _pFile->RemainingBytes())
		ThrowError("Read", CStr("Invalid attribute block: %d bytes with %d left in the file.", DataSize,
			int(_pFile->RemainingBytes())).Str());

	uint8* pData = new (std::nothrow) uint8[size_t(DataSize ? DataSize : 1)];
	if (!pData)
		ThrowMemError("Read");
	// The block belongs to a local pointer until the end, so each failure path has to release it
	// before raising.
	try
	{
		if (DataSize > 0)
			_pFile->Read(pData, mint(DataSize));
	}
	catch (CCException&)
	{
		delete[] pData;
		throw;
	}

	// Every text must start inside the block and end with a zero byte inside it.
	for (int i = 0; i < 2 * nKeys; i++)
	{
		// Even i are keys and odd i values, so i = 5 is the value of key 2. The offset is compared
		// with the size first; otherwise the length given to memchr could wrap around.
		const uint32 Offset = MRTC_LoadLE32(pData + 4 * i);
		if (Offset >= uint32(DataSize) || !memchr(pData + Offset, 0, size_t(DataSize) - Offset))
		{
			delete[] pData;
			ThrowError("Read", CStr("Invalid attribute block: %s %d at offset %u does not end inside the %d bytes.",
				(i & 1) ? "value" : "key", i >> 1, Offset, DataSize).Str());
		}
	}
	m_pData = pData;
	m_nKeys = nKeys;
	m_DataSize = DataSize;
}
