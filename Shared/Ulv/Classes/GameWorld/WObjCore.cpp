// Physics primitives and states, object messages, core data and client copies.
#include "WObjCore.h"

#include "WClass.h"
#include "WMapData.h"
#include "WPhysState.h"
#include "Client/WClient.h"

#include "MFile.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "XRAnimState.h"
#include "XRModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// This and the three tables below end with a null entry, which lets a reader find the end without
// a count.
const char* g_lpObjectFlagNames[] = {"WORLD", "PHYSMODEL", "PHYSOBJECT", "PICKUP", "PLAYER", "CHARACTER",
	"PROJECTILE", "STATIC", "LIGHT", "SOUND", "TRIGGER", "FIGHTER", "NAVIGATION", "POI", "USE", nullptr};
const char* g_lpPhysFlagNames[] = {"ROTATION", "PUSHER", "PUSHABLE", "SLIDEABLE", "FRICTION", "PHYSMOVEMENT",
	"ROTFRICTION_SLIDE", "ROTFRICTION_ROT", "OFFSET", "ROTREFLECT", "ROTVELREFLECT", "OBJROTATION", nullptr};
const char* g_lpClientFlagNames[] = {"INVISIBLE", "LINKINFINITE", "NOUPDATE", "NOREFRESH", "PREDICT",
	"HIGHPRECISION", "HASHDIRTY", "VELOCITY", nullptr};
const char* g_lpServerFlagNames[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", nullptr};

namespace
{
// Keeps the low 16 bits, so unsigned flags pass through too: 0xFFFF is written as -1, and the
// uint16 cast at the reading side restores it.
void WriteInt16(CCFile* _pFile, int _v) { _pFile->WriteLE(int16(_v)); }
int16 ReadInt16(CCFile* _pFile)
{
	int16 v;
	_pFile->ReadLE(v);
	return v;
}
void WriteMatrix(CCFile* _pFile, const CMat4Dfp32& _Mat)
{
	// Sixteen floats, row by row; ReadMatrix has to keep the same order.
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			_pFile->WriteLE(_Mat.k[r][c]);
}
void ReadMatrix(CCFile* _pFile, CMat4Dfp32& _Mat)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			_pFile->ReadLE(_Mat.k[r][c]);
}
void WriteVec(CCFile* _pFile, const CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(_v.k[i]);
}
void ReadVec(CCFile* _pFile, CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		_pFile->ReadLE(_v.k[i]);
}

// The full resource name of a map index, "" without map data.
CStr NameOf(CMapData* _pMapData, int _iRc) { return _pMapData ? _pMapData->GetResourceName(_iRc) : CStr(); }
// A stored resource name back to its map index; an empty name is none.
int IndexOf(CMapData* _pMapData, const CStr& _Name)
{
	// Index 0 stands for no resource. It is also the answer without map data and for an index
	// outside the int16 range, so the callers' int16 casts do not change the value.
	if (!_pMapData || _Name.Len() == 0)
		return 0;
	const int i = _pMapData->GetResourceIndex_2(_Name.Str());
	return (i >= -32768 && i <= 32767) ? i : 0;
}
} // namespace

// Truncates toward zero with the out-of-range cases settled first, since the plain conversion is
// undefined for them: -3.9 gives -3, 1e12 gives 2147483647 and not-a-number gives 0.
int32 WObj_TruncToInt(fp64 _v)
{
	if (!(_v == _v))
		return 0;
	if (_v >= 2147483647.0)
		return 2147483647;
	if (_v <= -2147483648.0)
		return int32(-2147483647 - 1);
	return int32(_v);
}

// ---------------------------------------------------------------------------------
// CWO_PhysicsPrim
// ---------------------------------------------------------------------------------
void CWO_PhysicsPrim::Create(int _PrimType, int _iPhysModel, const CVec3Dfp32& _Dim, const CVec3Dfp32& _Offset)
{
	// Narrows the float dimensions to bytes and the offsets to int16. A value out of range does
	// not stop the call: it is stored cut to the field's width (a dimension of 300 becomes 44),
	// and one warning is printed for the whole primitive.
	m_PrimType = uint8(_PrimType);
	m_iPhysModel = int16(_iPhysModel);
	bool bBad = false;
	for (int i = 0; i < 3; i++)
	{
		// The comparison with itself catches not-a-number, for which the range test is false.
		if (_Dim.k[i] > 255.0f || !(_Dim.k[i] == _Dim.k[i]))
			bBad = true;
		if (std::fabs(_Offset.k[i]) > 32767.0f || !(_Offset.k[i] == _Offset.k[i]))
			bBad = true;
		m_Dim[i] = uint8(WObj_TruncToInt(_Dim.k[i]));
		m_Offset[i] = int16(WObj_TruncToInt(_Offset.k[i]));
	}
	// The literal is split because a hex escape takes in all hex digits that follow; joined up,
	// "cf80" would become part of the \xA7 character.
	if (bBad)
		ConsoleWrite(CStr("\xA7"
						  "cf80WARNING (CWO_PhysicsPrim::-): Invalid dim/offset %s, %s",
			_Dim.GetString().Str(), _Offset.GetString().Str()));
}

CStr CWO_PhysicsPrim::GetString() const
{
	return CStr("PT %d, iModel %d, Dim %d,%d,%d, Ofs %s", int(m_PrimType), int(m_iPhysModel), int(m_Dim[0]),
		int(m_Dim[1]), int(m_Dim[2]), GetOffset().GetString().Str());
}

bool CWO_PhysicsPrim::Differs(const CWO_PhysicsPrim& _Other) const
{
	// Dimensions and offsets are compared as stored, after narrowing, so two float inputs that cut
	// to the same bytes count as equal.
	return m_iPhysModel != _Other.m_iPhysModel || m_PrimType != _Other.m_PrimType ||
		memcmp(m_Dim, _Other.m_Dim, 3) != 0 || memcmp(m_Offset, _Other.m_Offset, sizeof(m_Offset)) != 0;
}

void CWO_PhysicsPrim::Pack(uint8* _pOut) const
{
	// Twelve bytes: the model at 0, the type at 2, the dimensions at 3 to 5 and the offsets at 6,
	// 8 and 10. Unpack reads the same layout, so the two must change together.
	MRTC_StoreLE16(_pOut, uint16(m_iPhysModel));
	_pOut[2] = m_PrimType;
	memcpy(_pOut + 3, m_Dim, 3);
	for (int i = 0; i < 3; i++)
		MRTC_StoreLE16(_pOut + 6 + 2 * i, uint16(m_Offset[i]));
}

void CWO_PhysicsPrim::Unpack(const uint8* _pIn)
{
	m_iPhysModel = int16(MRTC_LoadLE16(_pIn));
	m_PrimType = _pIn[2];
	memcpy(m_Dim, _pIn + 3, 3);
	for (int i = 0; i < 3; i++)
		m_Offset[i] = int16(MRTC_LoadLE16(_pIn + 6 + 2 * i));
}

// ---------------------------------------------------------------------------------
// CWO_PhysicsState
// ---------------------------------------------------------------------------------
CWO_PhysicsState::CWO_PhysicsState()
{
	// Reset leaves the primitives alone and assignment copies only those in use, so the
	// constructors zero the array themselves.
	memset(m_Prim, 0, sizeof(m_Prim));
	Reset();
}

// The base is built fresh: a copied state starts with its own reference count instead of the
// source's.
CWO_PhysicsState::CWO_PhysicsState(const CWO_PhysicsState& _Other) : CReferenceCount()
{
	memset(m_Prim, 0, sizeof(m_Prim));
	Reset();
	*this = _Other;
}

CWO_PhysicsState::CWO_PhysicsState(int _PrimType, int _PhysFlags, int _MediumFlags, const CVec3Dfp32& _Dim,
	int _ObjectFlags, int _IntersectFlags, int _iPhysModel)
{
	memset(m_Prim, 0, sizeof(m_Prim));
	Reset();
	m_Prim[0].Create(_PrimType, _iPhysModel, _Dim, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_nPrim = 1;
	m_PhysFlags = uint16(_PhysFlags);
	m_MediumFlags = uint16(_MediumFlags);
	m_ObjectFlags = uint16(_ObjectFlags);
	m_ObjectIntersectFlags = uint16(_IntersectFlags);
	// Has to follow the primitive and the count, from which the size is derived; Reset had set it
	// for an empty state.
	UpdateMoveSubdivisionSize();
}

CWO_PhysicsState& CWO_PhysicsState::operator=(const CWO_PhysicsState& _Other)
{
	m_nPrim = _Other.m_nPrim;
	// The second bound matters because UnpackHeader takes the count from a byte, which can exceed
	// MAXPRIM. Primitives beyond the count keep the values they had in this object.
	for (int i = 0; i < m_nPrim && i < MAXPRIM; i++)
		m_Prim[i] = _Other.m_Prim[i];
	m_PhysFlags = _Other.m_PhysFlags;
	m_MediumFlags = _Other.m_MediumFlags;
	m_iExclude = _Other.m_iExclude;
	m_ObjectFlags = _Other.m_ObjectFlags;
	m_ObjectIntersectFlags = _Other.m_ObjectIntersectFlags;
	m_MoveSubdivisionSize = _Other.m_MoveSubdivisionSize;
	return *this;
}

void CWO_PhysicsState::Reset()
{
	// The state becomes empty by its count alone; the bytes in m_Prim stay behind.
	m_nPrim = 0;
	m_PhysFlags = 0;
	m_MediumFlags = DEFAULT_MEDIUMFLAGS;
	m_iExclude = -1;
	m_ObjectFlags = OBJECT_FLAGS_STATIC;
	m_ObjectIntersectFlags = 0;
	UpdateMoveSubdivisionSize();
}

void CWO_PhysicsState::AddPhysicsPrim(const CWO_PhysicsPrim& _Prim)
{
	if (m_nPrim >= MAXPRIM)
		ThrowError("CWO_PhysicsState::AddPhysicsPrim", "Too many primitives.");
	m_Prim[0] = _Prim;
	m_nPrim = 1;
	// The size follows from the primitive, so a new primitive requires it to be computed again.
	UpdateMoveSubdivisionSize();
}

// Derives the move step from the first primitive. Spheres use their first dimension and boxes
// their smallest, limited to 1 to 32: a box of 20, 8, 40 gives 8, a sphere of 50 gives 32. The
// other cases are fixed values.
void CWO_PhysicsState::UpdateMoveSubdivisionSize()
{
	if (m_nPrim <= 0)
	{
		// An empty state gets the upper limit of the sphere and box range.
		m_MoveSubdivisionSize = 32.0f;
		return;
	}
	const CWO_PhysicsPrim& Prim = m_Prim[0];
	switch (Prim.m_PrimType)
	{
	case OBJECT_PRIMTYPE_SPHERE:
		// The lower limit of 1 keeps the step above zero for a dimension of 0.
		m_MoveSubdivisionSize = fp32(std::min(32, std::max(1, int(Prim.m_Dim[0]))));
		break;
	case OBJECT_PRIMTYPE_BOX:
	{
		const int Smallest = std::min(int(Prim.m_Dim[0]), std::min(int(Prim.m_Dim[1]), int(Prim.m_Dim[2])));
		m_MoveSubdivisionSize = fp32(std::min(32, std::max(1, Smallest)));
		break;
	}
	case OBJECT_PRIMTYPE_POINT:
		m_MoveSubdivisionSize = 10000.0f;
		break;
	default:
		m_MoveSubdivisionSize = 8.0f;
		break;
	}
}

CStr CWO_PhysicsState::GetString() const
{
	CStr s("Flg %.4x, MFlg %.8x, Excl %d, ObjFlg %.4x, %.4x, MSD %f", unsigned(m_PhysFlags), unsigned(m_MediumFlags),
		int(m_iExclude), unsigned(m_ObjectFlags), unsigned(m_ObjectIntersectFlags), fp64(m_MoveSubdivisionSize));
	for (int i = 0; i < m_nPrim && i < MAXPRIM; i++)
		s += CStr(", PRIM: ") + m_Prim[i].GetString();
	return s;
}

bool CWO_PhysicsState::HeaderDiffers(const CWO_PhysicsState& _Other) const
{
	// Covers just what PackHeader writes. Primitives are compared one by one with
	// CWO_PhysicsPrim::Differs, and a differing m_MoveSubdivisionSize alone is not reported.
	return m_nPrim != _Other.m_nPrim || m_PhysFlags != _Other.m_PhysFlags || m_MediumFlags != _Other.m_MediumFlags ||
		m_iExclude != _Other.m_iExclude || m_ObjectFlags != _Other.m_ObjectFlags ||
		m_ObjectIntersectFlags != _Other.m_ObjectIntersectFlags;
}

void CWO_PhysicsState::PackHeader(uint8* _pOut) const
{
	// Eleven bytes: the primitive count at 0, then five 16-bit values at the odd offsets 1 to 9.
	// UnpackHeader relies on the same offsets.
	_pOut[0] = uint8(m_nPrim);
	MRTC_StoreLE16(_pOut + 1, m_PhysFlags);
	MRTC_StoreLE16(_pOut + 3, m_MediumFlags);
	MRTC_StoreLE16(_pOut + 5, uint16(m_iExclude));
	MRTC_StoreLE16(_pOut + 7, m_ObjectFlags);
	MRTC_StoreLE16(_pOut + 9, m_ObjectIntersectFlags);
}

void CWO_PhysicsState::UnpackHeader(const uint8* _pIn)
{
	// The packed form carries no m_MoveSubdivisionSize, and the old value stays after this call;
	// UpdateMoveSubdivisionSize derives it from the first primitive.
	m_nPrim = _pIn[0];
	m_PhysFlags = MRTC_LoadLE16(_pIn + 1);
	m_MediumFlags = MRTC_LoadLE16(_pIn + 3);
	m_iExclude = int16(MRTC_LoadLE16(_pIn + 5));
	m_ObjectFlags = MRTC_LoadLE16(_pIn + 7);
	m_ObjectIntersectFlags = MRTC_LoadLE16(_pIn + 9);
}

namespace
{
void WriteFlags(CCFile* _pFile, const CWO_PhysicsState& _State)
{
	// Shared by the named and the indexed form. Unlike the packed header, it stores the move
	// subdivision size too.
	WriteInt16(_pFile, _State.m_PhysFlags);
	WriteInt16(_pFile, _State.m_MediumFlags);
	WriteInt16(_pFile, _State.m_iExclude);
	WriteInt16(_pFile, _State.m_ObjectFlags);
	WriteInt16(_pFile, _State.m_ObjectIntersectFlags);
	_pFile->WriteLE(_State.m_MoveSubdivisionSize);
}
void ReadFlags(CCFile* _pFile, CWO_PhysicsState& _State)
{
	_State.m_PhysFlags = uint16(ReadInt16(_pFile));
	_State.m_MediumFlags = uint16(ReadInt16(_pFile));
	_State.m_iExclude = ReadInt16(_pFile);
	_State.m_ObjectFlags = uint16(ReadInt16(_pFile));
	_State.m_ObjectIntersectFlags = uint16(ReadInt16(_pFile));
	_pFile->ReadLE(_State.m_MoveSubdivisionSize);
}
// The primitive's bytes after its model.
void WritePrimBody(CCFile* _pFile, const CWO_PhysicsPrim& _Prim)
{
	_pFile->WriteLE(_Prim.m_PrimType);
	_pFile->Write(_Prim.m_Dim, 3);
	for (int i = 0; i < 3; i++)
		WriteInt16(_pFile, _Prim.m_Offset[i]);
}
void ReadPrimBody(CCFile* _pFile, CWO_PhysicsPrim& _Prim)
{
	_pFile->ReadLE(_Prim.m_PrimType);
	_pFile->Read(_Prim.m_Dim, 3);
	for (int i = 0; i < 3; i++)
		_Prim.m_Offset[i] = ReadInt16(_pFile);
}
int16 ReadCount(CCFile* _pFile)
{
	const int16 n = ReadInt16(_pFile);
	// Stops a corrupt count before the read loops use it to index m_Prim.
	if (n < 0 || n > CWO_PhysicsState::MAXPRIM)
		ThrowError_static("CWO_PhysicsState::Read", CStr("Corrupt physics state. (%d primitives)", int(n)).Str());
	return n;
}
} // namespace

void CWO_PhysicsState::Write(CCFile* _pFile, CMapData* _pMapData) const
{
	WriteInt16(_pFile, m_nPrim);
	for (int i = 0; i < m_nPrim && i < MAXPRIM; i++)
	{
		// Models are saved by name, so that the loading map can resolve them to its own indices.
		NameOf(_pMapData, m_Prim[i].m_iPhysModel).Write(_pFile);
		WritePrimBody(_pFile, m_Prim[i]);
	}
	WriteFlags(_pFile, *this);
}

void CWO_PhysicsState::Read(CCFile* _pFile, CMapData* _pMapData)
{
	// Everything is read into a copy, so an exception partway through leaves this state as it was.
	CWO_PhysicsState State(*this);
	State.m_nPrim = ReadCount(_pFile);
	for (int i = 0; i < State.m_nPrim; i++)
	{
		CStr Name;
		Name.Read(_pFile);
		ReadPrimBody(_pFile, State.m_Prim[i]);
		State.m_Prim[i].m_iPhysModel = int16(IndexOf(_pMapData, Name));
	}
	ReadFlags(_pFile, State);
	*this = State;
	for (int i = 0; i < State.m_nPrim; i++)
		m_Prim[i] = State.m_Prim[i];
}

void CWO_PhysicsState::WriteIndexed(CCFile* _pFile) const
{
	WriteInt16(_pFile, m_nPrim);
	for (int i = 0; i < m_nPrim && i < MAXPRIM; i++)
	{
		// Stores the raw index, which has meaning only against the same resource numbering; Write
		// stores names instead.
		WriteInt16(_pFile, m_Prim[i].m_iPhysModel);
		WritePrimBody(_pFile, m_Prim[i]);
	}
	WriteFlags(_pFile, *this);
}

void CWO_PhysicsState::ReadIndexed(CCFile* _pFile)
{
	// Read into a copy for the same reason as in Read: a corrupt count or a failing file leaves
	// this object untouched.
	CWO_PhysicsState State(*this);
	State.m_nPrim = ReadCount(_pFile);
	for (int i = 0; i < State.m_nPrim; i++)
	{
		State.m_Prim[i].m_iPhysModel = ReadInt16(_pFile);
		ReadPrimBody(_pFile, State.m_Prim[i]);
	}
	ReadFlags(_pFile, State);
	*this = State;
}

// ---------------------------------------------------------------------------------
// CWObject_Message
// ---------------------------------------------------------------------------------
CWObject_Message::CWObject_Message()
	: m_Msg(0), m_Param0(0), m_Param1(0), m_iSender(-1), m_Reason(0), m_VecParam0(0.0f, 0.0f, 0.0f), m_VecParam1(0.0f, 0.0f, 0.0f),
	  m_pData(nullptr), m_DataSize(0), m_pParam0(nullptr), m_pParam1(nullptr)
{
}

// _pData is kept as a pointer and its bytes are not copied, so the buffer must outlive the
// message. The two pointer parameters start as null and have to be set afterwards.
CWObject_Message::CWObject_Message(int32 _Msg, int32 _Param0, int32 _Param1, int16 _iSender, int16 _Reason,
	const CVec3Dfp32& _VecParam0, const CVec3Dfp32& _VecParam1, void* _pData, int32 _DataSize)
	: m_Msg(_Msg), m_Param0(_Param0), m_Param1(_Param1), m_iSender(_iSender), m_Reason(_Reason), m_VecParam0(_VecParam0),
	  m_VecParam1(_VecParam1), m_pData(_pData), m_DataSize(_DataSize), m_pParam0(nullptr), m_pParam1(nullptr)
{
}

// ---------------------------------------------------------------------------------
// CWObject_CoreData
// ---------------------------------------------------------------------------------
CWObject_CoreData::CWObject_CoreData() : m_pRTC(nullptr)
{
	// Clear does not touch this box, so the constructor gives it its first value.
	m_PhysAbsBoundBox.m_Min = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_PhysAbsBoundBox.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_MoveParam[0] = 0.4f;
	m_MoveParam[1] = 0.0f;
	m_MoveParam[2] = 0.0f;
	// The qualified name runs this class's own Clear, without what a derived class adds to it.
	CWObject_CoreData::Clear();
}

CWObject_CoreData::CWObject_CoreData(const CWObject_CoreData& _Other) : CReferenceCount()
{
	*this = _Other;
}

// Copies the fields one by one. m_lspClientObj is not among them, so the target keeps its own
// client objects; OnLoad and OnClientLoad depend on this when they assign their finished copy.
CWObject_CoreData& CWObject_CoreData::operator=(const CWObject_CoreData& _Other)
{
	if (this == &_Other)
		return *this;
	m_pRTC = _Other.m_pRTC;
	m_PhysState = _Other.m_PhysState;
	// The state's assignment skips primitives beyond its count. This line carries the first one
	// across even when the count is 0.
	m_PhysState.m_Prim[0] = _Other.m_PhysState.m_Prim[0];
	m_PhysAbsBoundBox = _Other.m_PhysAbsBoundBox;
	m_PhysVelocity = _Other.m_PhysVelocity;
	m_PhysRotVelocity = _Other.m_PhysRotVelocity;
	m_iObjectParent = _Other.m_iObjectParent;
	m_iObjectChild = _Other.m_iObjectChild;
	m_iObjectChildPrev = _Other.m_iObjectChildPrev;
	m_iObjectChildNext = _Other.m_iObjectChildNext;
	memcpy(m_VisBoundBox, _Other.m_VisBoundBox, sizeof(m_VisBoundBox));
	m_Pos = _Other.m_Pos;
	m_LinkedPos = _Other.m_LinkedPos;
	m_LastPos = _Other.m_LastPos;
	m_DirtyMask = _Other.m_DirtyMask;
	m_ClientFlags = _Other.m_ClientFlags;
	m_iObject = _Other.m_iObject;
	m_iClass = _Other.m_iClass;
	m_CreationGameTick = _Other.m_CreationGameTick;
	m_iAnim0 = _Other.m_iAnim0;
	m_iAnim1 = _Other.m_iAnim1;
	m_iAnim2 = _Other.m_iAnim2;
	memcpy(m_iModel, _Other.m_iModel, sizeof(m_iModel));
	memcpy(m_iSound, _Other.m_iSound, sizeof(m_iSound));
	memcpy(m_Data, _Other.m_Data, sizeof(m_Data));
	memcpy(m_MoveParam, _Other.m_MoveParam, sizeof(m_MoveParam));
	return *this;
}

void CWObject_CoreData::Clear()
{
	// Clear returns the object to an unused state but leaves m_pRTC and m_PhysAbsBoundBox as they
	// are.
	memset(m_VisBoundBox, 0, sizeof(m_VisBoundBox));
	m_DirtyMask = 0;
	m_ClientFlags = 0;
	m_iObject = 0;
	m_iClass = 0;
	memset(m_iModel, 0, sizeof(m_iModel));
	m_CreationGameTick = 0.0f;
	m_iAnim0 = m_iAnim1 = m_iAnim2 = 0;
	memset(m_iSound, 0, sizeof(m_iSound));
	m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_PhysRotVelocity.Unit();
	m_Pos.Unit();
	m_LinkedPos.Unit();
	m_LastPos.Unit();
	m_iObjectParent = m_iObjectChild = m_iObjectChildPrev = m_iObjectChildNext = 0;
	m_PhysState.Reset();
	m_MoveParam[0] = 0.4f;
	m_MoveParam[1] = 0.0f;
	m_MoveParam[2] = 0.0f;
	memset(m_Data, 0, sizeof(m_Data));
	// Releases this object's references to its client objects, slot by slot.
	for (TPtr<CReferenceCount>& spObj : m_lspClientObj)
		spObj = nullptr;
}

CStr CWObject_CoreData::MatrixText(const CMat4Dfp32& _Mat) { return _Mat.GetString(); }

CStr CWObject_CoreData::GetDump(CMapData* _pMapData, int)
{
	// The name stays empty when there is no map data or the class index resolves to nothing.
	const char* pClassName = "";
	if (_pMapData)
		if (MRTC_RuntimeClass_WObject* pRTC = _pMapData->GetResource_Class(m_iClass))
			pClassName = pRTC->m_ClassName;
	// The C library's formatter: a precision of a bare "." is 0, so a zero prints no
	// digit in "%4.d" and "%4.f" prints no decimals.
	char Buffer[512];
	std::snprintf(Buffer, sizeof(Buffer),
		"(%-24s), Obj %3.d, Cls %4.d, Clf %.8x, OPar %.3d, OChi %.3d, OPNCh %.3d, %.3d, Mdl %4.d, Snd %4.d, At %4.f, "
		"iA(%5.d, %5.d, %5.d)",
		pClassName, int(m_iObject), int(m_iClass), unsigned(m_ClientFlags), int(m_iObjectParent), int(m_iObjectChild),
		int(m_iObjectChildPrev), int(m_iObjectChildNext), int(m_iModel[0]), int(m_iSound[0]), fp64(m_CreationGameTick),
		int(m_iAnim0), int(m_iAnim1), int(m_iAnim2));
	const CStr s(Buffer);
	return s + MatrixText(m_Pos) + MatrixText(m_LinkedPos);
}

namespace
{
// The part of the two saved forms before the models.
void WriteCoreHead(CCFile* _pFile, const CWObject_CoreData& _CD)
{
	// OnSave and OnClientSave both write this part, and ReadCoreHead must read the same fields in
	// the same order. A field added here changes both saved forms.
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(_CD.m_PhysAbsBoundBox.m_Min.k[i]);
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(_CD.m_PhysAbsBoundBox.m_Max.k[i]);
	WriteVec(_pFile, _CD.m_PhysVelocity);
	WriteVec(_pFile, _CD.m_PhysRotVelocity.m_Axis);
	_pFile->WriteLE(_CD.m_PhysRotVelocity.m_Angle);
	for (int i = 0; i < 6; i++)
		_pFile->WriteLE(_CD.m_VisBoundBox[i]);
	WriteMatrix(_pFile, _CD.m_Pos);
	WriteMatrix(_pFile, _CD.m_LinkedPos);
	WriteMatrix(_pFile, _CD.m_LastPos);
	WriteInt16(_pFile, _CD.m_iObjectParent);
	WriteInt16(_pFile, _CD.m_iObjectChild);
	WriteInt16(_pFile, _CD.m_iObjectChildPrev);
	WriteInt16(_pFile, _CD.m_iObjectChildNext);
	_pFile->WriteLE(int32(_CD.m_ClientFlags));
}
void ReadCoreHead(CCFile* _pFile, CWObject_CoreData& _CD)
{
	for (int i = 0; i < 3; i++)
		_pFile->ReadLE(_CD.m_PhysAbsBoundBox.m_Min.k[i]);
	for (int i = 0; i < 3; i++)
		_pFile->ReadLE(_CD.m_PhysAbsBoundBox.m_Max.k[i]);
	ReadVec(_pFile, _CD.m_PhysVelocity);
	ReadVec(_pFile, _CD.m_PhysRotVelocity.m_Axis);
	_pFile->ReadLE(_CD.m_PhysRotVelocity.m_Angle);
	for (int i = 0; i < 6; i++)
		_pFile->ReadLE(_CD.m_VisBoundBox[i]);
	ReadMatrix(_pFile, _CD.m_Pos);
	ReadMatrix(_pFile, _CD.m_LinkedPos);
	ReadMatrix(_pFile, _CD.m_LastPos);
	_CD.m_iObjectParent = ReadInt16(_pFile);
	_CD.m_iObjectChild = ReadInt16(_pFile);
	_CD.m_iObjectChildPrev = ReadInt16(_pFile);
	_CD.m_iObjectChildNext = ReadInt16(_pFile);
	// Goes through a signed value to match the int32 that WriteCoreHead stores.
	int32 Flags;
	_pFile->ReadLE(Flags);
	_CD.m_ClientFlags = uint32(Flags);
}
void WriteAnims(CCFile* _pFile, const CWObject_CoreData& _CD)
{
	// The creation tick is stored as it stands, not as an age, so animation time after loading
	// depends on the world's tick at that moment.
	_pFile->WriteLE(_CD.m_CreationGameTick);
	WriteInt16(_pFile, _CD.m_iAnim0);
	WriteInt16(_pFile, _CD.m_iAnim1);
	WriteInt16(_pFile, _CD.m_iAnim2);
}
void ReadAnims(CCFile* _pFile, CWObject_CoreData& _CD)
{
	_pFile->ReadLE(_CD.m_CreationGameTick);
	_CD.m_iAnim0 = ReadInt16(_pFile);
	_CD.m_iAnim1 = ReadInt16(_pFile);
	_CD.m_iAnim2 = ReadInt16(_pFile);
}
void WriteData(CCFile* _pFile, const CWObject_CoreData& _CD)
{
	for (int i = 0; i < CWObject_CoreData::NUMDATA; i++)
		_pFile->WriteLE(_CD.m_Data[i]);
}
void ReadData(CCFile* _pFile, CWObject_CoreData& _CD)
{
	for (int i = 0; i < CWObject_CoreData::NUMDATA; i++)
		_pFile->ReadLE(_CD.m_Data[i]);
}
} // namespace

void CWObject_CoreData::OnSave(CCFile* _pFile, CMapData* _pMapData, int)
{
	// Order of the saved form: physics state, head, model names, animation values, sound names,
	// data words. The object and class indices are not part of it, unlike in OnClientSave.
	m_PhysState.Write(_pFile, _pMapData);
	WriteCoreHead(_pFile, *this);
	for (int i = 0; i < NUMMODELS; i++)
		NameOf(_pMapData, m_iModel[i]).Write(_pFile);
	WriteAnims(_pFile, *this);
	for (int i = 0; i < NUMSOUNDS; i++)
		NameOf(_pMapData, m_iSound[i]).Write(_pFile);
	WriteData(_pFile, *this);
}

void CWObject_CoreData::OnLoad(CCFile* _pFile, CMapData* _pMapData, int)
{
	// Read whole into a copy first: a file cut short changes nothing.
	CWObject_CoreData Loaded(*this);
	// Loaded began as a copy of this object, so fields the file does not hold, such as m_iObject
	// and m_iClass, keep their present values.
	Loaded.m_PhysState.Read(_pFile, _pMapData);
	ReadCoreHead(_pFile, Loaded);
	// Names are collected during reading and looked up only after the last read, so a file that
	// fails earlier triggers no model or sound lookups from these lists.
	CStr lModels[NUMMODELS], lSounds[NUMSOUNDS];
	for (CStr& Name : lModels)
		Name.Read(_pFile);
	ReadAnims(_pFile, Loaded);
	for (CStr& Name : lSounds)
		Name.Read(_pFile);
	ReadData(_pFile, Loaded);
	for (int i = 0; i < NUMMODELS; i++)
		Loaded.m_iModel[i] = int16(IndexOf(_pMapData, lModels[i]));
	for (int i = 0; i < NUMSOUNDS; i++)
	{
		LogToSystemLog(CStr("(CWObject_CoreData::OnLoad) Sound ") + lSounds[i]);
		Loaded.m_iSound[i] = int16(IndexOf(_pMapData, lSounds[i]));
	}
	*this = Loaded;
}

void CWObject_CoreData::SetModel(int _iSlot, int _iModel)
{
	// A slot out of range is ignored without a report. A valid one sets the dirty bit even when
	// the index is the one already stored.
	if (_iSlot < 0 || _iSlot >= NUMMODELS)
		return;
	m_iModel[_iSlot] = int16(_iModel);
	m_DirtyMask |= CWO_DIRTYMASK_MODEL;
}

void CWObject_CoreData::SetSound(int _iSlot, int _iSound)
{
	// Same rules as SetModel, with the sound bit.
	if (_iSlot < 0 || _iSlot >= NUMSOUNDS)
		return;
	m_iSound[_iSlot] = int16(_iSound);
	m_DirtyMask |= CWO_DIRTYMASK_SOUND;
}

fp32 CWObject_CoreData::GetAnimTick(CWorld_PhysState* _pWorld) const
{
	// The age is not stored but derived from the creation tick, so it advances with the world
	// without any update.
	return fp32(_pWorld->GetGameTick()) - m_CreationGameTick;
}

void CWObject_CoreData::SetAnimTick(CWorld_PhysState* _pWorld, fp32 _Ticks)
{
	// Moves the creation tick back so that the age becomes _Ticks: at tick 1000 an age of 40
	// stores 960, and ten ticks later GetAnimTick gives 50.
	m_CreationGameTick = fp32(_pWorld->GetGameTick()) - _Ticks;
}

CBox3Dfp32 CWObject_CoreData::GetVisBoundBox() const
{
	CBox3Dfp32 Box;
	for (int i = 0; i < 3; i++)
	{
		// Each byte counts 8 units: -3 stands for -24. The first three bytes are the minimum, the
		// last three the maximum.
		Box.m_Min.k[i] = fp32(m_VisBoundBox[i]) * 8.0f;
		Box.m_Max.k[i] = fp32(m_VisBoundBox[3 + i]) * 8.0f;
	}
	return Box;
}

namespace
{
// Rounded to nearest (ties to even) and limited to a signed byte; not-a-number is 0.
int8 VisBoxByte(fp64 _v)
{
	if (!(_v == _v))
		return 0;
	const fp64 r = std::nearbyint(_v);
	// Limited after rounding and before the cast, so a huge box edge ends at the largest storable
	// byte instead of wrapping.
	return int8(std::min(127.0, std::max(-128.0, r)));
}
} // namespace

void CWObject_CoreData::SetVisBoundBox(const CBox3Dfp32& _Box)
{
	for (int i = 0; i < 3; i++)
	{
		// The half step makes rounding go outward, so the stored box encloses the given one: an
		// edge at 20 becomes 16 as a minimum (2.5 - 0.5 = 2) and 24 as a maximum (2.5 + 0.5 = 3).
		// Edges beyond -1024 or 1016 are cut to those limits.
		m_VisBoundBox[i] = VisBoxByte(fp64(_Box.m_Min.k[i]) / 8.0 - 0.5);
		m_VisBoundBox[3 + i] = VisBoxByte(fp64(_Box.m_Max.k[i]) / 8.0 + 0.5);
	}
}

CBox3Dfp32 CWObject_CoreData::GetAbsVisBoundBox() const
{
	const CBox3Dfp32 Local = GetVisBoundBox();
	CBox3Dfp32 Box;
	// With the flag set, the result is the axis-aligned box around the turned local box; without
	// it the rotation in m_LinkedPos is ignored and the box is only moved.
	if (m_ClientFlags & CWO_CLIENTFLAGS_ROTATEDVISBOX)
	{
		const CVec3Dfp32 Centre = (Local.m_Min + Local.m_Max) * 0.5f;
		const CVec3Dfp32 Half = (Local.m_Max - Local.m_Min) * 0.5f;
		CVec3Dfp32 WCentre = Centre;
		WCentre.MultiplyMatrix(m_LinkedPos);
		for (int i = 0; i < 3; i++)
		{
			// Each half extent adds the absolute share its axis has in world direction i. Turned
			// 45 degrees about z, half extents of 10, 10, 5 grow to about 14.1, 14.1, 5.
			const fp32 e = std::fabs(m_LinkedPos.k[0][i]) * Half.x + std::fabs(m_LinkedPos.k[1][i]) * Half.y +
				std::fabs(m_LinkedPos.k[2][i]) * Half.z;
			Box.m_Min.k[i] = WCentre.k[i] - e;
			Box.m_Max.k[i] = WCentre.k[i] + e;
		}
		return Box;
	}
	// Row 3 of the matrix holds the translation.
	const CVec3Dfp32 t = m_LinkedPos.GetRow(3);
	Box.m_Min = Local.m_Min + t;
	Box.m_Max = Local.m_Max + t;
	return Box;
}

CMat4Dfp32 CWObject_CoreData::GetVelocityMatrix() const { return GetVelocityMatrix(1.0f); }

// Builds the movement over _t ticks as one matrix: the rotation angle and the linear velocity are
// both scaled by _t. At _t = 1 the multiplications are skipped and the stored values are used as
// they are.
CMat4Dfp32 CWObject_CoreData::GetVelocityMatrix(fp32 _t) const
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	CAxisRotfp32 Rot = m_PhysRotVelocity;
	if (_t != 1.0f)
		Rot.m_Angle *= _t;
	// A tiny angle, measured after scaling, keeps the unit rotation, so a resting object's axis is
	// never used.
	if (std::fabs(Rot.m_Angle) > 0.0001f)
		Rot.CreateMatrix(Mat);
	Mat.SetRow(3, (_t != 1.0f) ? m_PhysVelocity * _t : m_PhysVelocity);
	return Mat;
}

// ---------------------------------------------------------------------------------
// CWObject_Client
// ---------------------------------------------------------------------------------
void TLinkSP_ThrowPure() { ThrowError_static("TLinkSP::GetThis", "Pure virtual function call."); }

CWObject_Client::CWObject_Client()
{
	// A slot of -1 marks a client copy without an update.
	m_UpdateSlot[0] = m_UpdateSlot[1] = -1;
	m_UpdateCount[0] = m_UpdateCount[1] = 0;
	m_ClientFlags2[0] = m_ClientFlags2[1] = 0;
	m_iActiveClientCopy = 0;
}

// The link base is default-built rather than copied, so the new object does not take over the
// other's list links.
CWObject_Client::CWObject_Client(const CWObject_Client& _Other) : CWObject_CoreData(), TLinkSP<CWObject_Client>()
{
	// Assignment leaves this field alone, so the copy has to set it first.
	m_iActiveClientCopy = 0;
	*this = _Other;
}

CWObject_Client::~CWObject_Client() {}

// Copies the core data and the update bookkeeping. The links, the model instances and
// m_iActiveClientCopy stay those of the target.
CWObject_Client& CWObject_Client::operator=(const CWObject_Client& _Other)
{
	CWObject_CoreData::operator=(_Other);
	memcpy(m_UpdateSlot, _Other.m_UpdateSlot, sizeof(m_UpdateSlot));
	memcpy(m_UpdateCount, _Other.m_UpdateCount, sizeof(m_UpdateCount));
	memcpy(m_ClientFlags2, _Other.m_ClientFlags2, sizeof(m_ClientFlags2));
	return *this;
}

void CWObject_Client::Clear()
{
	CWObject_CoreData::Clear();
	m_ClientFlags2[0] = m_ClientFlags2[1] = 0;
	// Takes the object out of its list. The update slots and counts keep their values, as neither
	// Clear resets them.
	Unlink();
}

void CWObject_Client::RefreshModelInstance(int _iSlot, CWorld_Client* _pWorld)
{
	if (_iSlot < 0 || _iSlot >= NUMMODELS)
		return;
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(m_iModel[_iSlot]) : nullptr;
	// No world, map data or model behind the index: the slot's old instance is released, so it
	// cannot outlive the model it was made for.
	if (!pModel)
	{
		m_lspModelInstances[_iSlot] = nullptr;
		return;
	}
	TPtr<CXR_ModelInstance> spInstance = pModel->CreateModelInstance();
	// The instance sits in its slot before Create runs, so code called from there that looks at
	// this object already finds it.
	m_lspModelInstances[_iSlot] = spInstance;
	if (spInstance)
		spInstance->Create(pModel, this, _pWorld);
}

CXR_AnimStateRec CWObject_Client::GetDefaultAnimState(CWorld_Client* _pWorld, int _iModel)
{
	// An index out of range falls back to the first model. _pWorld must not be null here, unlike
	// in RefreshModelInstance.
	if (_iModel < 0 || _iModel >= NUMMODELS)
		_iModel = 0;
	// The frame fraction is a part of a tick: it joins the ticks before they become
	// seconds.
	const fp32 Frac = _pWorld->GetRenderTime() * 20.0f;
	// One tick is 0.05 seconds: at tick 1040, created at 1000, with a render time of 0.025, the
	// fraction is 0.5 ticks and the result 40.5 * 0.05 = 2.025 seconds.
	const fp32 Time = (fp32(_pWorld->GetGameTick()) - m_CreationGameTick + Frac) * 0.05f;
	// Passes the address of the client object slot, so this object must stay alive while the state
	// is in use.
	CXR_AnimStateRec State(Time, m_iAnim0, m_iAnim1, &m_lspClientObj[_iModel], m_iObject);
	// The third animation value is taken as ticks and converted likewise: 30 gives 1.5.
	State.m_AnimAttr0 = fp32(m_iAnim2) * 0.05f;
	State.m_spModelInstance = m_lspModelInstances[_iModel];
	return State;
}

void CWObject_Client::OnClientSave(CCFile* _pFile)
{
	// Models, sounds and the class go out as plain indices, so this form can be read back only
	// against the same resource numbering. OnClientLoad mirrors the order.
	m_PhysState.WriteIndexed(_pFile);
	WriteCoreHead(_pFile, *this);
	_pFile->WriteLE(m_iObject);
	WriteInt16(_pFile, m_iClass);
	for (int i = 0; i < NUMMODELS; i++)
		WriteInt16(_pFile, m_iModel[i]);
	WriteAnims(_pFile, *this);
	for (int i = 0; i < NUMSOUNDS; i++)
		WriteInt16(_pFile, m_iSound[i]);
	WriteData(_pFile, *this);
}

void CWObject_Client::OnClientLoad(CCFile* _pFile)
{
	// A copy of the core part only, filled completely before anything in this object changes.
	CWObject_CoreData Loaded(*this);
	Loaded.m_PhysState.ReadIndexed(_pFile);
	ReadCoreHead(_pFile, Loaded);
	_pFile->ReadLE(Loaded.m_iObject);
	Loaded.m_iClass = ReadInt16(_pFile);
	for (int i = 0; i < NUMMODELS; i++)
		Loaded.m_iModel[i] = ReadInt16(_pFile);
	ReadAnims(_pFile, Loaded);
	for (int i = 0; i < NUMSOUNDS; i++)
		Loaded.m_iSound[i] = ReadInt16(_pFile);
	ReadData(_pFile, Loaded);
	// Assigns just the base, so the update slots, m_ClientFlags2, the list links and the model
	// instances survive a load. The instances are not rebuilt here; RefreshModelInstance does that
	// for a slot.
	CWObject_CoreData::operator=(Loaded);
}
