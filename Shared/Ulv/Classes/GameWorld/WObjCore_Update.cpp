// Client update delta records: the writer that compares a server object with what a
// client last received, and the reader that applies a record to a client copy.
#include "WObjCore.h"

#include "WClass.h"
#include "WMapData.h"
#include "Client/WClient.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <cstring>

namespace
{
// A write cursor over memory the caller owns. It checks no bounds, so the room must be settled
// beforehand: OnCreateClientUpdate passes it at least CWO_CLIENTUPDATE_MAXSIZE bytes, from the
// caller's area or from a local one.
class CWriter
{
public:
	uint8* m_pPos;
	explicit CWriter(uint8* _p) : m_pPos(_p) {}
	void U8(uint32 _v) { *m_pPos++ = uint8(_v); }
	void I16(int _v)
	{
		MRTC_StoreLE16(m_pPos, uint16(_v));
		m_pPos += 2;
	}
	void U32(uint32 _v)
	{
		MRTC_StoreLE32(m_pPos, _v);
		m_pPos += 4;
	}
	void F32(fp32 _v)
	{
		// The float's bits are copied rather than its value converted, so the reader gets back
		// exactly the same number and the byte order is handled by U32 alone.
		uint32 w;
		memcpy(&w, &_v, 4);
		U32(w);
	}
	void Bytes(const void* _p, int _n)
	{
		memcpy(m_pPos, _p, size_t(_n));
		m_pPos += _n;
	}
};

// A reader over the bytes a record may use; every read is checked first.
class CReader
{
public:
	const uint8* m_pPos;
	const uint8* m_pEnd;
	// A negative count becomes an empty range, so the first read throws instead of running from an
	// end that lies before the start.
	CReader(const uint8* _p, int _n) : m_pPos(_p), m_pEnd(_p + ((_n > 0) ? _n : 0)) {}
	void Need(int _n)
	{
		// The remaining distance is compared before the cursor moves, so a failed read leaves
		// m_pPos where it was and no pointer past m_pEnd is ever formed.
		if (m_pEnd - m_pPos < _n)
			ThrowError_static("CWObject_Client::AddDeltaUpdate", "Corrupt client update.");
	}
	uint8 U8()
	{
		Need(1);
		return *m_pPos++;
	}
	int16 I16()
	{
		Need(2);
		const int16 v = int16(MRTC_LoadLE16(m_pPos));
		m_pPos += 2;
		return v;
	}
	uint32 U32()
	{
		Need(4);
		const uint32 v = MRTC_LoadLE32(m_pPos);
		m_pPos += 4;
		return v;
	}
	fp32 F32()
	{
		const uint32 w = U32();
		fp32 v;
		memcpy(&v, &w, 4);
		return v;
	}
	const uint8* Bytes(int _n)
	{
		Need(_n);
		const uint8* p = m_pPos;
		m_pPos += _n;
		return p;
	}
};

// The flag word and the chained extension bytes.
struct CFlags
{
	uint32 m_F = 0;
	uint8 m_E[5] = {0, 0, 0, 0, 0};
};

// Extension bytes that were not sent stay 0, so callers can test a bit in any of the five without
// asking how long the chain was.
CFlags ReadFlags(CReader& _R)
{
	CFlags Flags;
	// The cast to uint16 stops sign extension: a word of 0x8000 is read as -32768 and would
	// otherwise become 0xFFFF8000, setting flag bits that were never sent.
	Flags.m_F = uint16(_R.I16());
	if (!(Flags.m_F & CWO_CLIENTUPDATE_EXIST))
		return Flags;
	bool bNext = (Flags.m_F & CWO_CLIENTUPDATE_E1) != 0;
	for (int i = 0; i < 5 && bNext; i++)
	{
		Flags.m_E[i] = _R.U8();
		// E5 has no chain bit.
		bNext = (i < 4) && (Flags.m_E[i] & CWO_CLIENTUPDATE_EXT_NEXT);
	}
	return Flags;
}

// Compares only the 3x3 part, with a tolerance of 0.0001 per element, so rounding noise does not
// cost a quaternion in the record. The translation row is compared exactly by the caller.
bool RotationDiffers(const CMat4Dfp32& _a, const CMat4Dfp32& _b)
{
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			if (std::fabs(_a.k[r][c] - _b.k[r][c]) > 0.0001f)
				return true;
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------
int CWObject_CoreData_CreateClientUpdate(const CWObject_CoreData* _pObj, uint32 _ExtraClientFlags,
	CWObject_CoreData* _pCopy, uint8* _pOut, int _Flags)
{
	const CWObject_CoreData& S = *_pObj;
	// This is the caller's object, not a scratch copy: the Clear calls below change it, and every
	// later comparison runs against the cleared state.
	CWObject_CoreData& C = *_pCopy;
	// The extra flags for this client are merged in before both the comparison and the payload, so
	// the client copy ends up with the merged word and later records are compared with that.
	const uint32 K = S.m_ClientFlags | _ExtraClientFlags;
	uint32 F = 0;
	uint8 E[5] = {0, 0, 0, 0, 0};

	// 1. A copy of another class, or of no object, starts again from a cleared core.
	if (C.m_iClass == 0)
	{
		if (S.m_iClass == 0)
			return 0;
		C.Clear();
		E[1] |= CWO_CLIENTUPDATE_E2_RESET;
	}
	if (C.m_iClass != S.m_iClass)
	{
		C.Clear();
		E[1] |= CWO_CLIENTUPDATE_E2_RESET;
	}

	// 2. An object that is gone is its index alone.
	F = uint32(S.m_iObject) & CWO_CLIENTUPDATE_OBJMASK;
	CWriter W(_pOut);
	// Without CWO_CLIENTUPDATE_EXIST the two bytes are the whole record. AddDeltaUpdate answers
	// them by setting the copy's class to 0 and reporting 2 bytes used.
	if (S.m_iClass == 0)
	{
		W.I16(int(F));
		return 2;
	}

	// 3. to 7. What differs.
	F |= CWO_CLIENTUPDATE_EXIST;
	if (memcmp(&S.m_Pos, &C.m_Pos, sizeof(CMat4Dfp32)) != 0)
	{
		// The byte comparison is the gate for everything about the matrix. The velocity flags are
		// set only inside it, so a velocity is sent only along with a changed rotation or
		// position, and always with the full precision flag that tells the reader to expect
		// floats.
		E[0] |= CWO_CLIENTUPDATE_E1_FULLPRECISION;
		if (RotationDiffers(S.m_Pos, C.m_Pos))
		{
			F |= CWO_CLIENTUPDATE_ROTATION;
			if (K & CWO_CLIENTFLAGS_SENDROTVELOCITY)
				E[0] |= CWO_CLIENTUPDATE_E1_ROTVELOCITY;
		}
		if (S.m_Pos.k[3][0] != C.m_Pos.k[3][0] || S.m_Pos.k[3][1] != C.m_Pos.k[3][1] ||
			S.m_Pos.k[3][2] != C.m_Pos.k[3][2])
		{
			E[1] |= CWO_CLIENTUPDATE_E2_ABSPOS;
			if (K & CWO_CLIENTFLAGS_SENDVELOCITY)
				E[0] |= CWO_CLIENTUPDATE_E1_VELOCITY;
		}
	}
	if (S.m_iClass != C.m_iClass)
		F |= CWO_CLIENTUPDATE_CLASS;
	if (S.m_CreationGameTick != C.m_CreationGameTick)
		E[1] |= CWO_CLIENTUPDATE_E2_ANIMTICK;
	if (S.m_iAnim0 != C.m_iAnim0)
		E[1] |= CWO_CLIENTUPDATE_E2_ANIM0;
	if (S.m_iAnim1 != C.m_iAnim1)
		E[1] |= CWO_CLIENTUPDATE_E2_ANIM1;
	if (S.m_iAnim2 != C.m_iAnim2)
		E[1] |= CWO_CLIENTUPDATE_E2_ANIM2;
	if (S.m_iModel[0] != C.m_iModel[0])
		E[1] |= CWO_CLIENTUPDATE_E2_MODEL0;
	if (K != C.m_ClientFlags)
		E[2] |= CWO_CLIENTUPDATE_E3_CLIENTFLAGS;
	if (S.m_iModel[1] != C.m_iModel[1] || S.m_iModel[2] != C.m_iModel[2])
		E[2] |= CWO_CLIENTUPDATE_E3_MODELS;
	// Bits 0 and 1 of _Flags become record flags with no payload of their own here.
	// CWObject_Attach passes bit 0 when it appends its packed client data behind the record.
	if (_Flags & 1)
		E[2] |= CWO_CLIENTUPDATE_E3_CLIENTDATA;
	if (_Flags & 2)
		E[2] |= CWO_CLIENTUPDATE_E3_CALLERFLAG;
	if (S.m_iSound[0] != C.m_iSound[0])
		E[2] |= CWO_CLIENTUPDATE_E3_SOUND0;
	if (S.m_iSound[1] != C.m_iSound[1])
		E[2] |= CWO_CLIENTUPDATE_E3_SOUND1;
	if (S.m_Data[0] != C.m_Data[0])
		E[2] |= CWO_CLIENTUPDATE_E3_DATA0;
	// Slots 1 to 7 map to bits 0 to 6, so a change in m_Data[3] sets 0x04. Only bit 7 of this byte
	// is left for chaining.
	for (int i = 1; i < 8; i++)
		if (S.m_Data[i] != C.m_Data[i])
			E[3] |= uint8(1 << (i - 1));
	if (S.m_PhysState.HeaderDiffers(C.m_PhysState))
		E[4] |= CWO_CLIENTUPDATE_E5_PHYSHEADER;
	if (S.m_PhysState.PrimDiffers(C.m_PhysState))
		E[4] |= CWO_CLIENTUPDATE_E5_PHYSPRIM;
	if (memcmp(S.m_VisBoundBox, C.m_VisBoundBox, 6) != 0)
		E[4] |= CWO_CLIENTUPDATE_E5_VISBOX;
	if (memcmp(S.m_MoveParam, C.m_MoveParam, sizeof(S.m_MoveParam)) != 0)
		E[4] |= CWO_CLIENTUPDATE_E5_MOVEPARAMS;
	if (S.m_iObjectParent != C.m_iObjectParent || S.m_iObjectChild != C.m_iObjectChild ||
		S.m_iObjectChildNext != C.m_iObjectChildNext || S.m_iObjectChildPrev != C.m_iObjectChildPrev)
		E[4] |= CWO_CLIENTUPDATE_E5_LINKS;

	// 8. Chaining.
	for (int i = 3; i >= 0; i--)
		if (E[i + 1])
			E[i] |= CWO_CLIENTUPDATE_EXT_NEXT;
	// The loop above runs backwards so that a chain bit set in one byte makes the byte before it
	// non-zero too. If only E[4] holds a change, E[3] down to E[0] each get the chain bit and all
	// five bytes are sent.
	if (E[0])
		F |= CWO_CLIENTUPDATE_E1;
	// An index and the exist bit alone say nothing new, so no record is made. The writer itself
	// never sets the delta position flag, though the reader accepts it.
	if (!(F & (CWO_CLIENTUPDATE_CLASS | CWO_CLIENTUPDATE_DELTAPOS | CWO_CLIENTUPDATE_ROTATION | CWO_CLIENTUPDATE_E1)))
		return 0;

	// 9. Flags, extension bytes and payload, always at full precision.
	W.I16(int(F));
	// The payload after these bytes has no tags or lengths. Its order and field sizes must match
	// GetUpdatedClass and AddDeltaUpdate exactly, so a change here needs the same change there.
	if (F & CWO_CLIENTUPDATE_E1)
		for (int i = 0; i < 5; i++)
		{
			W.U8(E[i]);
			if (i == 4 || !(E[i] & CWO_CLIENTUPDATE_EXT_NEXT))
				break;
		}
	if (F & CWO_CLIENTUPDATE_CLASS)
		W.I16(S.m_iClass);
	if (F & CWO_CLIENTUPDATE_ROTATION)
	{
		// The rotation travels as four floats, 16 bytes, instead of nine matrix elements. The
		// reader rebuilds the 3x3 part from them.
		CQuatfp32 q;
		q.CreateFromMatrix(S.m_Pos);
		W.F32(q.k[0]);
		W.F32(q.k[1]);
		W.F32(q.k[2]);
		W.F32(q.k[3]);
	}
	if (E[0] & CWO_CLIENTUPDATE_E1_VELOCITY)
		for (int i = 0; i < 3; i++)
			W.F32(S.m_PhysVelocity.k[i]);
	if (E[0] & CWO_CLIENTUPDATE_E1_ROTVELOCITY)
	{
		for (int i = 0; i < 3; i++)
			W.F32(S.m_PhysRotVelocity.m_Axis.k[i]);
		W.F32(S.m_PhysRotVelocity.m_Angle);
	}
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIMTICK)
		W.F32(S.m_CreationGameTick);
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIM0)
		W.I16(S.m_iAnim0);
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIM1)
		W.I16(S.m_iAnim1);
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIM2)
		W.I16(S.m_iAnim2);
	if (E[1] & CWO_CLIENTUPDATE_E2_MODEL0)
		W.I16(S.m_iModel[0]);
	if (E[1] & CWO_CLIENTUPDATE_E2_ABSPOS)
		for (int i = 0; i < 3; i++)
			W.F32(S.m_Pos.k[3][i]);
	if (E[2] & CWO_CLIENTUPDATE_E3_CLIENTFLAGS)
		W.U32(K);
	if (E[2] & CWO_CLIENTUPDATE_E3_MODELS)
	{
		W.I16(S.m_iModel[1]);
		W.I16(S.m_iModel[2]);
	}
	if (E[2] & CWO_CLIENTUPDATE_E3_SOUND0)
		W.I16(S.m_iSound[0]);
	if (E[2] & CWO_CLIENTUPDATE_E3_SOUND1)
		W.I16(S.m_iSound[1]);
	if (E[2] & CWO_CLIENTUPDATE_E3_DATA0)
		W.U32(uint32(S.m_Data[0]));
	for (int i = 1; i < 8; i++)
		if (E[3] & (1 << (i - 1)))
			W.U32(uint32(S.m_Data[i]));
	if (E[4] & CWO_CLIENTUPDATE_E5_PHYSHEADER)
	{
		// PackHeader writes straight to the cursor's address, so the cursor must be advanced by
		// hand. The reader takes the same HEADER_SIZE bytes, and 12 for the primitive below.
		S.m_PhysState.PackHeader(W.m_pPos);
		W.m_pPos += CWO_PhysicsState::HEADER_SIZE;
	}
	if (E[4] & CWO_CLIENTUPDATE_E5_PHYSPRIM)
	{
		S.m_PhysState.m_Prim[0].Pack(W.m_pPos);
		W.m_pPos += 12;
	}
	if (E[4] & CWO_CLIENTUPDATE_E5_VISBOX)
		W.Bytes(S.m_VisBoundBox, 6);
	if (E[4] & CWO_CLIENTUPDATE_E5_MOVEPARAMS)
		for (int i = 0; i < 3; i++)
			W.F32(S.m_MoveParam[i]);
	if (E[4] & CWO_CLIENTUPDATE_E5_LINKS)
	{
		W.I16(S.m_iObjectParent);
		W.I16(S.m_iObjectChild);
		W.I16(S.m_iObjectChildNext);
		W.I16(S.m_iObjectChildPrev);
	}
	return int(W.m_pPos - _pOut);
}

int CWObject::OnCreateClientUpdate(int, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
	int _Capacity, int _Flags)
{
	// The first word of the client's entry holds flags that apply to that client alone. A null
	// entry means there are none.
	const uint32 Extra = _pClientEntry ? _pClientEntry[0] : 0;
	if (_Capacity >= CWO_CLIENTUPDATE_MAXSIZE)
		return CWObject_CoreData_CreateClientUpdate(this, Extra, _pOld, _pData, _Flags);
	// A smaller area: the record is made beside it and copied only when it fits.
	uint8 lRecord[CWO_CLIENTUPDATE_MAXSIZE];
	const int Size = CWObject_CoreData_CreateClientUpdate(this, Extra, _pOld, lRecord, _Flags);
	if (Size > _Capacity)
		ThrowError("OnCreateClientUpdate", "Temporary buffer overrun. Possible stack-trashing.");
	if (Size > 0)
		memcpy(_pData, lRecord, size_t(Size));
	return Size;
}

// ---------------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------------
int CWObject_Client::GetUpdatedClass(const uint8* _pData, int _nBytes)
{
	// Peeks at the class without touching an object. This works because the class is the first
	// payload field after the extension bytes. It returns 0 for a gone object or a record with no
	// class, and throws if the bytes run out.
	CReader R(_pData, _nBytes);
	const CFlags Flags = ReadFlags(R);
	if ((Flags.m_F & (CWO_CLIENTUPDATE_EXIST | CWO_CLIENTUPDATE_CLASS)) != (CWO_CLIENTUPDATE_EXIST | CWO_CLIENTUPDATE_CLASS))
		return 0;
	return R.I16();
}

int CWObject_Client::AddDeltaUpdate(CWObject_Client* _pObj, CWorld_Client* _pWorld, const uint8* _pData, int _nBytes)
{
	CReader R(_pData, _nBytes);
	const CFlags Flags = ReadFlags(R);
	if (!(Flags.m_F & CWO_CLIENTUPDATE_EXIST))
	{
		_pObj->m_iClass = 0;
		return 2;
	}
	const uint32 F = Flags.m_F;
	const uint8* E = Flags.m_E;
	const bool bFull = (E[0] & CWO_CLIENTUPDATE_E1_FULLPRECISION) != 0;

	// Every field is read into a copy of the core state first, so a record the bytes
	// cannot hold changes nothing.
	CWObject_CoreData N(*_pObj);
	if (E[1] & CWO_CLIENTUPDATE_E2_RESET)
	{
		// The index and class are carried over the Clear. A class sent in the same record replaces
		// the kept one just below.
		const int32 iObject = N.m_iObject;
		const int16 iClass = N.m_iClass;
		N.Clear();
		N.m_iObject = iObject;
		N.m_iClass = iClass;
	}
	bool bClass = false;
	if (F & CWO_CLIENTUPDATE_CLASS)
	{
		N.m_iClass = R.I16();
		bClass = true;
	}
	if (F & CWO_CLIENTUPDATE_DELTAPOS)
	{
		// Each byte is a signed offset in whole units, so 0xFF moves that axis by -1. An absolute
		// position later in the record overrides the result.
		const uint8* p = R.Bytes(3);
		for (int i = 0; i < 3; i++)
			N.m_Pos.k[3][i] += fp32(int8(p[i]));
	}
	if (F & CWO_CLIENTUPDATE_ROTATION)
	{
		// The translation is saved because both ways of building the rotation write into the same
		// matrix. It goes back in row 3 afterwards.
		const CVec3Dfp32 t = N.m_Pos.GetRow(3);
		if (bFull)
		{
			CQuatfp32 q;
			for (int i = 0; i < 4; i++)
				q.k[i] = R.F32();
			q.CreateMatrix3x3(N.m_Pos);
			N.m_Pos.k[0][3] = N.m_Pos.k[1][3] = N.m_Pos.k[2][3] = 0.0f;
			N.m_Pos.k[3][3] = 1.0f;
		}
		else
		{
			const uint8* p = R.Bytes(3);
			// Each angle is a byte in steps of 1/256, so 64 gives 0.25.
			CVec3Dfp32 Angles(fp32(p[0]) / 256.0f, fp32(p[1]) / 256.0f, fp32(p[2]) / 256.0f);
			Angles.CreateMatrixFromAngles(0, N.m_Pos);
		}
		N.m_Pos.SetRow(3, t);
	}
	if (E[0] & CWO_CLIENTUPDATE_E1_VELOCITY)
	{
		if (bFull)
			for (int i = 0; i < 3; i++)
				N.m_PhysVelocity.k[i] = R.F32();
		else
		{
			const uint8* p = R.Bytes(3);
			for (int i = 0; i < 3; i++)
				N.m_PhysVelocity.k[i] = fp32(int8(p[i]));
		}
	}
	if (E[0] & CWO_CLIENTUPDATE_E1_ROTVELOCITY)
	{
		for (int i = 0; i < 3; i++)
			N.m_PhysRotVelocity.m_Axis.k[i] = R.F32();
		N.m_PhysRotVelocity.m_Angle = R.F32();
	}
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIMTICK)
		N.m_CreationGameTick = R.F32();
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIM0)
		N.m_iAnim0 = R.I16();
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIM1)
		N.m_iAnim1 = R.I16();
	if (E[1] & CWO_CLIENTUPDATE_E2_ANIM2)
		N.m_iAnim2 = R.I16();
	bool lbModel[NUMMODELS] = {false, false, false};
	if (E[1] & CWO_CLIENTUPDATE_E2_MODEL0)
	{
		N.m_iModel[0] = R.I16();
		lbModel[0] = true;
	}
	if (E[1] & CWO_CLIENTUPDATE_E2_ABSPOS)
	{
		if (bFull)
			for (int i = 0; i < 3; i++)
				N.m_Pos.k[3][i] = R.F32();
		else
			for (int i = 0; i < 3; i++)
				N.m_Pos.k[3][i] = fp32(R.I16());
	}
	if (E[2] & CWO_CLIENTUPDATE_E3_CLIENTFLAGS)
		N.m_ClientFlags = R.U32();
	if (E[2] & CWO_CLIENTUPDATE_E3_MODELS)
	{
		N.m_iModel[1] = R.I16();
		N.m_iModel[2] = R.I16();
		lbModel[1] = lbModel[2] = true;
	}
	if (E[2] & CWO_CLIENTUPDATE_E3_CLIENTDATA)
		N.m_DirtyMask |= CWO_DIRTYMASK_CLIENTDATA;
	if (E[2] & CWO_CLIENTUPDATE_E3_SOUND0)
		N.m_iSound[0] = R.I16();
	if (E[2] & CWO_CLIENTUPDATE_E3_SOUND1)
		N.m_iSound[1] = R.I16();
	if (E[2] & CWO_CLIENTUPDATE_E3_DATA0)
		N.m_Data[0] = int32(R.U32());
	for (int i = 1; i < 8; i++)
		if (E[3] & (1 << (i - 1)))
			N.m_Data[i] = int32(R.U32());
	if (E[4] & CWO_CLIENTUPDATE_E5_PHYSHEADER)
	{
		const uint8* p = R.Bytes(CWO_PhysicsState::HEADER_SIZE);
		// The first header byte is checked against the primitive limit before anything is
		// unpacked, so an oversized count never reaches the state.
		if (p[0] > CWO_PhysicsState::MAXPRIM)
			ThrowError_static("CWObject_Client::AddDeltaUpdate", "Corrupt client update.");
		N.m_PhysState.UnpackHeader(p);
	}
	if (E[4] & CWO_CLIENTUPDATE_E5_PHYSPRIM)
		N.m_PhysState.m_Prim[0].Unpack(R.Bytes(12));
	if (E[4] & CWO_CLIENTUPDATE_E5_VISBOX)
		memcpy(N.m_VisBoundBox, R.Bytes(6), 6);
	if (E[4] & CWO_CLIENTUPDATE_E5_MOVEPARAMS)
		for (int i = 0; i < 3; i++)
			N.m_MoveParam[i] = R.F32();
	const bool bLinks = (E[4] & CWO_CLIENTUPDATE_E5_LINKS) != 0;
	if (bLinks)
	{
		N.m_iObjectParent = R.I16();
		N.m_iObjectChild = R.I16();
		N.m_iObjectChildNext = R.I16();
		N.m_iObjectChildPrev = R.I16();
	}

	// The record is whole: apply it.
	const bool bReset = (E[1] & CWO_CLIENTUPDATE_E2_RESET) != 0;
	if (bReset)
	{
		// Clear's own part of the copy: the client-data slots and the two flags.
		for (TPtr<CReferenceCount>& spObj : _pObj->m_lspClientObj)
			spObj = nullptr;
		_pObj->m_ClientFlags2[0] = _pObj->m_ClientFlags2[1] = 0;
	}
	// The qualified call assigns the core base only, so members added by CWObject_Client keep
	// their values. The model refresh below is given only a slot number, so the new indices have
	// to be in place first.
	_pObj->CWObject_CoreData::operator=(N);
	if (bClass)
	{
		// The class resource is looked up again only when the record carried a class. With no
		// world or no map data the pointer becomes null rather than keeping the old class's
		// resource.
		CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
		_pObj->m_pRTC = pMapData ? pMapData->GetResource_Class(_pObj->m_iClass) : nullptr;
	}
	for (int i = 0; i < NUMMODELS; i++)
		if (lbModel[i])
			_pObj->RefreshModelInstance(i, _pWorld);

	if (bLinks && _pWorld)
	{
		// The top of the copy's hierarchy re-derives everything below it. A chain of
		// parents longer than the world has objects loops: the walk stops there.
		CWObject_Client* pTop = _pObj;
		const int nMax = _pWorld->Object_GetNumObjects();
		int n = 0;
		while (pTop->m_iObjectParent)
		{
			CWObject_Client* pParent = _pWorld->Object_Get(pTop->m_iObjectParent);
			if (!pParent)
				break;
			if (++n > nMax)
			{
				LogToSystemLog(CStr("\xA7"
									"cf80WARNING (CWObject_Client::AddDeltaUpdate): The parents of object %d loop.",
					int(_pObj->m_iObject)));
				break;
			}
			pTop = pParent;
		}
		// If object 7 hangs under 5 and 5 under 2, object 2 is inserted. Nothing happens when the
		// object has no parent or its parent is not in the world.
		if (pTop != _pObj)
			_pWorld->Phys_InsertPosition(pTop->m_iObject, pTop);
	}
	// The number of bytes used lets the caller find whatever was appended behind the record.
	return int(R.m_pPos - _pData);
}
