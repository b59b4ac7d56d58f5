/*
 * Turns the replicated members of a client-data object into bytes and back, for updates and for
 * saved states. Packing writes a mask of groups and then lets the class's generated
 * AutoVar_Serialize append the variables of those groups; unpacking reads the mask and runs the
 * same list. Saved states use the same steps with a fixed four-byte mask and a leading byte count.
 * Both readers go through the bytes twice, first dry, so that short input throws before a member
 * changes. The bytes name no variables, so writer and reader need the same list in the same order.
 */
#include "WObj_AutoVar.h"

#include "MFile.h"
#include "MRTC_ByteOrder.h"

void TAutoVarCodec<CMat4Dfp32>::Pack(const CMat4Dfp32& _v, CAutoVarCursor& _c, CMapData* _pMapData)
{
	CQuatfp32 q;
	q.CreateFromMatrix(_v);
	TAutoVarCodec<fp32>::Pack(q.k[0], _c, _pMapData);
	TAutoVarCodec<fp32>::Pack(q.k[1], _c, _pMapData);
	TAutoVarCodec<fp32>::Pack(q.k[2], _c, _pMapData);
	TAutoVarCodec<fp32>::Pack(q.k[3], _c, _pMapData);
	TAutoVarCodec<CVec3Dfp32>::Pack(_v.GetRow(3), _c, _pMapData);
}

void TAutoVarCodec<CMat4Dfp32>::Unpack(CMat4Dfp32& _v, CAutoVarCursor& _c, CMapData* _pMapData)
{
	CQuatfp32 q;
	for (int i = 0; i < 4; i++)
		q.k[i] = TAutoVarCodec<fp32>::LoadLE(_c.Take(4, false));
	CVec3Dfp32 t(0.0f, 0.0f, 0.0f);
	TAutoVarCodec<CVec3Dfp32>::Unpack(t, _c, _pMapData);
	// A dry pass leaves here with all 28 bytes taken, so their presence has been checked and _v is
	// untouched.
	if (_c.m_bDry)
		return;
	// Only rotation and translation travel: the fourth column comes back as 0, 0, 0, 1.
	CMat4Dfp32 m;
	m.Unit();
	q.CreateMatrix3x3(m);
	m.k[0][3] = 0.0f;
	m.k[1][3] = 0.0f;
	m.k[2][3] = 0.0f;
	m.k[3][3] = 1.0f;
	m.SetRow(3, t);
	_v = m;
}

void CAutoVarContainer::AutoVar_Serialize(int, int32, void*, CMapData*) {}

void CAutoVarContainer::WriteMask(uint32 _Mask, CAutoVarCursor& _Cursor)
{
	// The body runs at least once, so a mask of 0 still gives one byte. Mask 0x101 gives 0x81 (low
	// bit plus continuation) and then 0x02; ReadMask joins them as 1 | 2 << 7.
	do
	{
		const uint32 Rest = _Mask >> 7;
		*_Cursor.Take(1, true) = uint8((_Mask & 0x7F) | (Rest ? 0x80 : 0));
		_Mask = Rest;
	} while (_Mask);
}

uint32 CAutoVarContainer::ReadMask(CAutoVarCursor& _Cursor)
{
	uint32 Mask = 0;
	for (int Shift = 0;; Shift += 7)
	{
		// 32 bits take at most five bytes.
		if (Shift > 28)
			ThrowError_static("CAutoVarContainer::AutoVar_Unpack", "Corrupt client data.");
		const uint8 b = *_Cursor.Take(1, false);
		Mask |= uint32(b & 0x7F) << Shift;
		if (!(b & 0x80))
			return Mask;
	}
}

bool CAutoVarContainer::AutoVar_Pack(int32 _Mask, CAutoVarCursor& _Cursor, CMapData* _pMapData)
{
	// Nothing is written here for an empty mask, not even the 0 byte that AutoVar_Unpack would
	// accept as one.
	if (!_Mask)
		return false;
	WriteMask(uint32(_Mask), _Cursor);
	AutoVar_Serialize(AUTOVAR_OP_PACK, _Mask, &_Cursor, _pMapData);
	return true;
}

bool CAutoVarContainer::AutoVar_Unpack(CAutoVarCursor& _Cursor, CMapData* _pMapData)
{
	CAutoVarCursor Check = _Cursor;
	const int32 Mask = int32(ReadMask(Check));
	if (!Mask)
	{
		_Cursor = Check;
		return false;
	}
	// Checked whole before a member changes.
	Check.m_bDry = true;
	AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &Check, _pMapData);
	// The mask is read again merely to move the real cursor past it.
	ReadMask(_Cursor);
	// Values go straight into the members without setting dirty bits, so received data is not
	// marked as a local change.
	AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &_Cursor, _pMapData);
	return true;
}

void CAutoVarContainer::AutoVar_Write(CCFile* _pFile, CMapData* _pMapData)
{
	int32 FullMask = 0;
	AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &FullMask, _pMapData);
	uint8 Buffer[AUTOVAR_MAXRECORD];
	CAutoVarCursor Cursor(Buffer, Buffer + AUTOVAR_MAXRECORD);
	MRTC_StoreLE32(Cursor.Take(4, true), uint32(FullMask));
	AutoVar_Serialize(AUTOVAR_OP_PACK, FullMask, &Cursor, _pMapData);
	// The count includes the four mask bytes: a class with a single int32 gives 8.
	const int32 n = int32(Cursor.m_pPos - Buffer);
	uint8 Count[4];
	MRTC_StoreLE32(Count, uint32(n));
	_pFile->Write(Count, 4);
	_pFile->Write(Buffer, n);
}

void CAutoVarContainer::AutoVar_Read(CCFile* _pFile, CMapData* _pMapData)
{
	uint8 Count[4];
	_pFile->Read(Count, 4);
	const int32 n = int32(MRTC_LoadLE32(Count));
	if (n > AUTOVAR_MAXRECORD)
		ThrowError_static("CAutoVarContainer::AutoVar_Read", "Read-buffer too small");
	// The count is signed, so one with its top bit set ends here as negative. Both tests must
	// precede the read into the fixed buffer.
	if (n < 4)
		ThrowError_static("CAutoVarContainer::AutoVar_Read", "Corrupt auto-variable record.");
	uint8 Buffer[AUTOVAR_MAXRECORD];
	_pFile->Read(Buffer, n);
	const int32 Mask = int32(MRTC_LoadLE32(Buffer));
	CAutoVarCursor Check(Buffer + 4, Buffer + n);
	Check.m_bDry = true;
	AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &Check, _pMapData);
	CAutoVarCursor Cursor(Buffer + 4, Buffer + n);
	AutoVar_Serialize(AUTOVAR_OP_UNPACK, Mask, &Cursor, _pMapData);
}
