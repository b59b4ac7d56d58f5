// The engine path: a mover that follows the keyframe sequences of the world's path
// block (elevators, trains, cameras on rails). The timeline selects a time in the
// current sequence (ANIM2) and the keyframes give the placement there, on the server
// and identically on every client copy. It switches a user portal while it runs, fades
// out and removes itself after an impulse, and can be stepped along its path by a
// distance. CWObject_Dynamic is the same class under another name.
#include "WObj_Hook.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRModel.h"
#include "XRSurfaceContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Engine_Path, CWObject_Hook);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Dynamic, CWObject_Engine_Path);

namespace
{
enum
{
	// The fade of FADEWHENDESTROY: collision goes below 100, the object at 0.
	PATH_FADESTART = 200,
	PATH_FADENOPHYSICS = 100,
	// Model parameters: the model reads the path's keyframes as its object data (8),
	// and animates by the path's time and activity (10).
	PATH_MODELPARAM_KEYFRAMES = 8,
	PATH_MODELPARAM_PATHTIME = 10,
};

CVec3Dfp32 Flat(CVec3Dfp32 _v, bool _bFlat)
{
	if (_bFlat)
		_v.z = 0.0f;
	return _v;
}

// InverseOrthogonal relies on the matrix being orthogonal, so a scaled attach matrix must not come
// in here.
CMat4Dfp32 Inverse(const CMat4Dfp32& _m)
{
	CMat4Dfp32 Inv;
	_m.InverseOrthogonal(Inv);
	return Inv;
}

// Index 0 and negative indices mean no model, and a world without map data gives none either.
// Callers must test for null.
CXR_Model* ModelOf(CWorld_PhysState* _pWorld, int _iModel)
{
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	return (pMapData && _iModel > 0) ? pMapData->GetResource_Model(_iModel) : nullptr;
}
} // namespace

// Sequence data is looked up only when m_iAnim0 is not -1. That value marks an object without a
// path, and both Path_Get and Path_StepAlong test for it.
CWObject_Engine_Path::CWObject_Engine_Path() : m_bRestart(false), m_bFadeWhenDestroy(false) { m_iAnim0 = -1; }

// ---------------------------------------------------------------------------------
// The path block and the keyframes
// ---------------------------------------------------------------------------------
int CWObject_Engine_Path::Path_LoadBlock(const void* _pBlock, int _Size, int _iPath, const CMat4Dfp32& _Origin,
	CWO_PosHistory& _History)
{
	const uint8* pBlock = static_cast<const uint8*>(_pBlock);
	// The arithmetic is done in 64 bits because counts and offsets come from the data: 8 + 4 *
	// nPaths would overflow 32 bits for a large count. A null block or a negative size becomes
	// size 0 and fails the first check.
	const int64 Size = (pBlock && _Size > 0) ? _Size : 0;
	if (Size < 4)
		return PATHBLOCK_CORRUPT;
	// Another format is "none", not "corrupt", so Path_Get neither warns about it nor remembers it
	// as failed.
	if (int32(MRTC_LoadLE32(pBlock)) != PATHBLOCK_FORMAT)
		return PATHBLOCK_NONE;
	if (Size < 8)
		return PATHBLOCK_CORRUPT;
	const int64 nPaths = int32(MRTC_LoadLE32(pBlock + 4));
	// The count is followed by one 4-byte offset per path. With 2 paths the header and table take
	// 8 + 4 * 2 = 16 bytes, and a shorter block is refused before the table is read.
	if (nPaths < 0 || 8 + 4 * nPaths > Size)
		return PATHBLOCK_CORRUPT;
	// Every entry, not only the one asked for, must lie inside the block.
	for (int64 i = 0; i < nPaths; i++)
	{
		const int64 Offset = int32(MRTC_LoadLE32(pBlock + 8 + 4 * i));
		if (Offset < 0 || Offset + 4 > Size)
			return PATHBLOCK_CORRUPT;
		// Each path is a 4-byte length followed by that many bytes. A path at offset 16 with
		// length 40 needs a block of at least 60 bytes. The offset check has to come first, since
		// the length itself is read from there.
		const int64 Length = int32(MRTC_LoadLE32(pBlock + Offset));
		if (Length < 0 || Offset + 4 + Length > Size)
			return PATHBLOCK_CORRUPT;
	}
	// The index is tested only after the whole table has passed, so a damaged block counts as
	// corrupt even when the path asked for does not exist.
	if (_iPath < 0 || _iPath >= nPaths)
		return PATHBLOCK_NONE;
	const int64 Offset = int32(MRTC_LoadLE32(pBlock + 8 + 4 * int64(_iPath)));
	const int32 Length = int32(MRTC_LoadLE32(pBlock + Offset));
	try
	{
		// LoadPath reports malformed keyframes by throwing. The exception ends here, so callers
		// only see a result code.
		_History.LoadPath(pBlock + Offset + 4, Length, _Origin);
	}
	catch (CCException&)
	{
		return PATHBLOCK_CORRUPT;
	}
	return _History.IsValid() ? PATHBLOCK_LOADED : PATHBLOCK_NONE;
}

// Returns the keyframe data kept in client object slot 1 and creates it when the slot is empty or
// holds another type. It does not return null, as a failed allocation throws. The slot's reference
// keeps the data alive after the local pointer is gone, so callers must not delete it.
// OnClientRender hands the same slot to models that read keyframes.
CWObject_Engine_Path::CPathData* CWObject_Engine_Path::GetClientData(CWObject_CoreData* _pObj)
{
	TPtr<CReferenceCount>& spSlot = _pObj->m_lspClientObj[1];
	if (CPathData* pPath = dynamic_cast<CPathData*>(spSlot.Get()))
		return pPath;
	TPtr<CPathData> spPath = new CPathData;
	if (!spPath)
		ThrowError_static("CWObject_Engine_Path::GetClientData", "Out of memory.");
	spSlot = spPath.Get();
	return spPath;
}

// Loads the keyframes on first use and returns the cached data afterwards. The result can still be
// empty (no path chosen, no world data, no block, a bad block), so callers check IsValid or the
// number of sequences before using a key.
CWObject_Engine_Path::CPathData* CWObject_Engine_Path::Path_Get(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld)
{
	CPathData* pPath = GetClientData(_pObj);
	const int iPath = _pObj->m_iAnim0;
	if (iPath == -1 || pPath->IsValid())
		return pPath;
	MSCOPE(LoadPath, WOBJECTS);
	const int iWorldData = GetAttachClientData(_pObj)->m_iWorldData;
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	if (!iWorldData || !pMapData)
		return pPath;
	int Size = 0;
	const void* pBlock = pMapData->GetResource_XWResource(iWorldData, Size);
	if (!pBlock)
		return pPath;
	// A block found bad is not read again, so it is reported once.
	if (pPath->m_pFailedBlock == pBlock && pPath->m_iFailedWorldData == iWorldData && pPath->m_iFailedPath == iPath)
		return pPath;
	if (Path_LoadBlock(pBlock, Size, iPath, GetAttachClientData(_pObj)->m_Origin.Get(), *pPath) == PATHBLOCK_CORRUPT)
	{
		pPath->m_pFailedBlock = pBlock;
		pPath->m_iFailedWorldData = iWorldData;
		pPath->m_iFailedPath = iPath;
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (GP) CWObject_Engine_Path, Corrupt path block (path %i)",
			iPath));
	}
	return pPath;
}

// Gives -1 for a sequence that does not exist, which OnRefresh tells apart from a real duration.
fp32 CWObject_Engine_Path::Path_GetDuration(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _iSeq)
{
	CPathData* pPath = Path_Get(_pObj, _pWorld);
	if (_iSeq < 0 || _iSeq >= pPath->GetNumSequences())
		return -1.0f;
	return pPath->GetDuration(_iSeq);
}

void CWObject_Engine_Path::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	CPathData* pPath = Path_Get(_pObj, _pWorld);
	const int iSeq = _pObj->m_iAnim2;
	const int nSeq = pPath->GetNumSequences();
	// Sequence 0 of a path without sequences passes silently and ends at the linked position
	// below. Any other missing index is worth a warning.
	if (iSeq < 0 || (iSeq >= nSeq && iSeq != 0))
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (GP) CWObject_Engine_Path, Sequence %i does not exist",
			iSeq));
		_Mat = _pObj->m_LinkedPos;
		return;
	}
	CMat4Dfp32 Mat;
	const bool bLoop = (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_LOOP) != 0;
	// The index test must stay in front of GetMatrix, because sequence 0 may have got this far
	// without any keyframes.
	if (iSeq >= nSeq || !pPath->GetMatrix(iSeq, _Time, bLoop, _pObj->m_iAnim1, Mat))
	{
		_Mat = _pObj->m_LinkedPos;
		return;
	}
	if (Hook_IsHooked(_pObj))
	{
		// Takes the path placement relative to the object's own attach matrix and puts it back
		// relative to where the hook is now. Without rotation, an own attach at x = 100, a hook
		// now at x = 150 and a path position of x = 120 give 20 and then 170. If both matrices are
		// equal they cancel out and the path placement stays as it was.
		CMat4Dfp32 Hooked;
		Mat.Multiply(Inverse(Hook_GetOwnAttachMatrix(_pObj, 0)), Hooked);
		Hooked.Multiply(Hook_GetHookMatrix(_pObj, _pWorld, 0, _Time), Mat);
	}
	_Mat = Mat;
}

void CWObject_Engine_Path::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	// Evaluates through the same Hook_Matrix function that OnClientMessage passes on, so a change
	// to the placement reaches server and client together.
	Hook_Evaluate(&CWObject_Engine_Path::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

fp32 CWObject_Engine_Path::Attach_GetDuration() { return Path_GetDuration(this, m_pWServer, m_iAnim2); }

// ---------------------------------------------------------------------------------
// Keys and the timeline
// ---------------------------------------------------------------------------------
void CWObject_Engine_Path::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "RESOURCEDATA")
	{
		// Clamped before narrowing: 40000 becomes 32767, where a plain cast would wrap to -25536.
		m_iAnim0 = int16(std::clamp(Value.Val_int(), -32768, 32767));
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "TYPE")
	{
		m_iAnim1 = int16(std::clamp(Value.Val_int(), -32768, 32767));
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "USERPORTAL")
		m_UserPortal = m_pWServer ? m_pWServer->TranslateTargetName(Value) : Value.UpperCase();
	else if (Name == "FADEWHENDESTROY")
	{
		m_bFadeWhenDestroy = Value.Val_int() != 0;
		GetAttachClientData(this)->m_Fade = uint8(PATH_FADESTART);
	}
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Engine_Path::Path_TellPortal(int _Msg, int _State)
{
	if (m_UserPortal.Len() && m_pWServer)
		m_pWServer->Message_SendToTarget(CWObject_Message(_Msg, _State, 0, int16(m_iObject)), m_UserPortal.Str());
}

void CWObject_Engine_Path::OnSpawnWorld()
{
	CWObject_Hook::OnSpawnWorld();
	// A user portal counts the path among its users, closed.
	Path_TellPortal(OBJMSG_USERPORTAL_ADDUSER, 0);
}

// The sequence number counts from 1, while m_iAnim2 counts from 0: Run(1) plays sequence 0.
void CWObject_Engine_Path::Run(int _iSequence)
{
	if (IsRunning())
	{
		// A pass that is still going on is not restarted.
		const fp32 t = CurrentTime();
		if (Attach_GetDuration() > t || m_iNextTimedMessage < m_lTimedMessages.Len())
			return;
	}
	m_DirtyMask |= 0x1;
	m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_RUNNING;
	// A different sequence starts at time 0 with its timed messages rewound. The same one carries
	// on from its stored time, unless OnRefresh set m_bRestart when the last pass ended.
	if (_iSequence != m_iAnim2 + 1)
	{
		m_iAnim2 = int16(_iSequence - 1);
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		m_CreationGameTick = 0.0f;
		m_iNextTimedMessage = 0;
	}
	else if (m_bRestart)
	{
		m_bRestart = false;
		m_CreationGameTick = 0.0f;
		m_iNextTimedMessage = 0;
	}
	Path_TellPortal(OBJMSG_USERPORTAL_SETSTATE, 1);
	SetWorldDirty(0xFFFF);
	Attach_OnStep();
	GetUpdatedTime();
}

void CWObject_Engine_Path::Attach_GotoEnd()
{
	if (IsRunning())
		Attach_Stop();
	CPathData* pPath = Path_Get(this, m_pWServer);
	if (m_iAnim2 >= 0 && m_iAnim2 < pPath->GetNumSequences())
	{
		// Durations are in seconds and the stored time in ticks, 20 to the second: 3.5 seconds
		// become 70. It is written after the stop, so this value is the one that remains.
		m_CreationGameTick = pPath->GetDuration(m_iAnim2) * 20.0f;
		SetWorldDirty(0xFFFF);
	}
}

fp32 CWObject_Engine_Path::GetSequenceDuration() { return Path_GetDuration(this, m_pWServer, m_iAnim2); }

// Moves the stored time to the end of the current sequence like Attach_GotoEnd, but without
// stopping a running path first.
void CWObject_Engine_Path::RefreshSequence()
{
	CPathData* pPath = Path_Get(this, m_pWServer);
	if (m_iAnim2 < 0 || m_iAnim2 >= pPath->GetNumSequences())
		return;
	m_CreationGameTick = pPath->GetDuration(m_iAnim2) * 20.0f;
	SetWorldDirty(0xFFFF);
}

bool CWObject_Engine_Path::Attach_IsBusy()
{
	return CWObject_Hook::Attach_IsBusy() || (IsActive() && (m_AttachFlags & CWO_ATTACH_AUTORESET));
}

// ---------------------------------------------------------------------------------
// Messages and refresh
// ---------------------------------------------------------------------------------
mint CWObject_Engine_Path::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_GETDEBUGSTRING:
		// The payload pointer is untyped, so its size must match before it is used as a string.
		// The base class runs first and this text is appended to the result.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CStr)))
			return CWObject_Hook::OnMessage(_Msg);
		CWObject_Hook::OnMessage(_Msg);
		*(CStr*)_Msg.m_pData += CStr("  Sequence: %i", int(m_iAnim2));
		return 1;

	case OBJMSG_IMPULSE:
		// The flag lets only the first impulse start the fade; a second one would otherwise set it
		// back to 200. The impulse still goes on to the base class.
		if (m_bFadeWhenDestroy && !(m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING))
		{
			GetAttachClientData(this)->m_Fade = uint8(PATH_FADESTART);
			m_ClientFlags |= CWO_CLIENTFLAGS_ENGINEPATH_FADING;
			m_DirtyMask |= 0x1;
			TakeClientDataDirty();
		}
		return CWObject_Hook::OnMessage(_Msg);

	case OBJMSG_ENGINEPATH_STEPALONG:
		// The step comes before the matrix is read, so the sender receives the placement after the
		// move. The size test keeps the copy within the sender's buffer.
		Path_StepAlong(_Msg.m_VecParam0.x, _Msg.m_Param0 != 0, _Msg.m_Param1 != 0);
		// The sender's 64-byte matrix, when it gave one.
		if (_Msg.m_pData && _Msg.m_DataSize == int32(sizeof(CMat4Dfp32)))
		{
			const CMat4Dfp32 Mat = Path_GetStepMatrix(_Msg.m_Param0 != 0);
			memcpy(_Msg.m_pData, &Mat, sizeof(CMat4Dfp32));
		}
		return 1;

	default: return CWObject_Hook::OnMessage(_Msg);
	}
}

void CWObject_Engine_Path::OnRefresh()
{
	// This block stands before the deactivated test below and clears that flag, so a deactivated
	// path fades out too.
	if (m_bFadeWhenDestroy && (m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING))
	{
		if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
		{
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
			m_DirtyMask |= 0x1;
		}
		CAttachClientData* pCD = GetAttachClientData(this);
		// Counted in int and held at 0, because a uint8 would wrap to 255. The fade loses 1 per
		// refresh: from 200, collision goes at the 101st refresh, when 99 is reached, and the
		// object at the 200th.
		const int Fade = std::max(0, int(pCD->m_Fade) - 1);
		pCD->m_Fade = uint8(Fade);
		// Repeated on each refresh below the limit, which undoes anything that turns the physics
		// back on during the fade.
		if (Fade < PATH_FADENOPHYSICS)
		{
			m_AttachFlags &= ~uint32(CWO_ATTACH_GAMEPHYSICS);
			SetModelPhysics(false);
			m_DirtyMask |= 0x1;
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_PHYSICS | CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
		}
		if (Fade == 0 && m_pWServer)
		{
			m_pWServer->Object_Destroy(m_iObject);
			return;
		}
	}
	if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
		return;

	if (IsActive() && (m_AttachFlags & CWO_ATTACH_AUTORESET))
	{
		const fp32 t = CurrentTime();
		bool bEnd = false;
		if (IsRunning() && !(m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED))
		{
			fp32 d = Path_GetDuration(this, m_pWServer, m_iAnim2);
			if (m_lTimedMessages.Len())
				d = std::max(d, m_lTimedMessages[m_lTimedMessages.Len() - 1].m_Time);
			// Without the -1 test a missing sequence would end at once, since a path time from 0
			// up is greater than -1.
			bEnd = d != -1.0f && t > d;
		}
		else if (IsRunning())
			bEnd = t <= 0.0f;
		if (bEnd)
		{
			Attach_Stop();
			Path_TellPortal(OBJMSG_USERPORTAL_SETSTATE, 0);
			m_bRestart = true;
		}
		if (Attach_GetDuration() <= t)
		{
			Attach_Reset();
			Path_TellPortal(OBJMSG_USERPORTAL_SETSTATE, 0);
		}
	}

	CWObject_Hook::OnRefresh();

	// The flag set by Path_StepAlong is cleared only after the base refresh, so it is still set
	// while that runs.
	if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PATH)
	{
		m_DirtyMask |= 0x1;
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_PATH);
	}
}

// ---------------------------------------------------------------------------------
// Stepping along the path
// ---------------------------------------------------------------------------------
CVec3Dfp32 CWObject_Engine_Path::Path_StepPosition(fp32 _Time, bool _bFlat)
{
	CMat4Dfp32 Mat;
	Attach_GetMatrix(_Time, Mat);
	return Flat(Mat.GetRow(3), _bFlat);
}

// Finds the time at which the path is _Distance away from _c. Key _j is the first one found at or
// beyond that distance, and _k is the key of the current time _t. Key 0 has no key before it to
// measure from, and other interpolation types are not solved, so both give the time of key _j.
fp32 CWObject_Engine_Path::Path_StepTime(const CWO_PosHistory& _Path, int _j, int _k, fp32 _t, const CVec3Dfp32& _c,
	fp32 _Distance, bool _bFlat)
{
	const fp32 Tj = _Path.GetKeyTime(0, _j);
	if ((m_iAnim1 != CWO_PosHistory::INTERPOLATE_LINEAR && m_iAnim1 != CWO_PosHistory::INTERPOLATE_SPLINE) || _j == 0)
		return Tj;
	const CVec3Dfp32 Pj = Flat(_Path.GetKeyPosition(0, _j), _bFlat);
	const fp32 x = _Distance;

	if (m_iAnim1 == CWO_PosHistory::INTERPOLATE_LINEAR)
	{
		if (_j == _k + 1)
		{
			const fp32 Delta = _Path.GetKeyDelta(0, _k);
			const fp32 Speed = (Pj - Flat(_Path.GetKeyPosition(0, _k), _bFlat)).Length() / Delta;
			// The negated comparisons also catch NaN, so a zero key delta or two keys at the same
			// place fall back to the key time. Otherwise, keys 100 units and 2 seconds apart give
			// speed 50, and a distance of 25 adds 0.5 seconds.
			if (!(Delta > 0.0f) || !(Speed != 0.0f) || !std::isfinite(Speed))
				return Tj;
			return _t + x / Speed;
		}
		// The segment from key j - 1 to key j against the sphere of radius x round c.
		const CVec3Dfp32 A = Flat(_Path.GetKeyPosition(0, _j - 1), _bFlat);
		const CVec3Dfp32 D = Pj - A;
		const CVec3Dfp32 E = A - _c;
		// Solves a * s * s + b * s + c = 0 for the share s of the segment. If key j - 1 is 6 from
		// the centre, key j is 8 further straight out and x is 10, then a = 64, b = 96, c = -64,
		// the root is 160 and s = 64 / 128 = 0.5. Doubles keep the digits that subtracting large
		// squares would lose.
		const fp64 a = D.LengthSqr(), b = 2.0 * fp64(E.Dot(D)), c = fp64(E.LengthSqr()) - fp64(x) * fp64(x);
		const fp64 Disc = b * b - 4.0 * a * c;
		if (!(a > 0.0) || !(Disc >= 0.0))
			return Tj;
		const fp64 Root = std::sqrt(Disc);
		const fp64 sLarge = (-b + Root) / (2.0 * a), sSmall = (-b - Root) / (2.0 * a);
		const fp32 T0 = _Path.GetKeyTime(0, _j - 1);
		// The larger root comes first because the walk found key j - 1 inside the sphere, which
		// makes that root the way out. A time not after _t is refused.
		for (const fp64 s : {sLarge, sSmall})
		{
			const fp32 T = T0 + (Tj - T0) * fp32(s);
			if (T > _t && T <= Tj)
				return T;
		}
		return Tj;
	}

	// Spline: a first guess, then three rounds of refinement against the path itself.
	fp32 T;
	if (_j == _k + 1)
	{
		const fp32 dt = Tj - _t;
		const fp32 Speed = (dt > 0.0f) ? (_c - Pj).Length() / dt : 0.0f;
		T = (Speed > 0.0f && std::isfinite(Speed)) ? _t + x / Speed : Tj;
	}
	else
	{
		const fp32 a = (_c - Flat(_Path.GetKeyPosition(0, _j - 1), _bFlat)).Length();
		const fp32 b = (_c - Pj).Length();
		// Interpolates by distance: with a = 6, b = 14 and x = 10 the guess lies half way between
		// the keys. Equal distances would divide by zero.
		T = (a == b) ? Tj : _Path.GetKeyTime(0, _j - 1) + _Path.GetKeyDelta(0, _j - 1) * (x - a) / (b - a);
	}
	fp32 Lower = (_j == _k + 1) ? _t : _Path.GetKeyTime(0, _j - 1);
	fp32 Upper = Tj;
	fp32 Step = T - _t;
	if (!(T > _t))
		Step += _Path.GetDuration(0);
	fp32 BestTime = Tj;
	fp32 BestError = (_c - Pj).LengthSqr();
	const fp32 xSqr = x * x;
	// A guess is accepted between x and 1.1 x, since 1.21 is 1.1 squared: for x = 10, squared
	// distances from 100 to 121. A nearer guess moves later and a farther one earlier, by at most
	// half the remaining bracket. Only guesses that go too far are remembered, so after three
	// rounds the result is the best of those or key j.
	for (int Round = 0; Round < 3; Round++)
	{
		const fp32 e = (_c - Path_StepPosition(T, _bFlat)).LengthSqr();
		if (e < xSqr)
		{
			Lower = T;
			T += std::min((Upper - T) * 0.5f, Step);
		}
		else if (e > 1.21f * xSqr)
		{
			if (e < BestError)
			{
				BestError = e;
				BestTime = T;
			}
			Upper = T;
			T -= std::min((T - Lower) * 0.5f, Step);
		}
		else
			return T;
		Step *= 2.0f;
	}
	return BestTime;
}

void CWObject_Engine_Path::Path_StepAlong(fp32 _Distance, bool _bStopAtStill, bool _bFlat)
{
	if (m_AttachFlags & CWO_ATTACH_NEVERINTERRUPT)
		return;
	if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
	{
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
		m_DirtyMask |= 0x1;
	}
	if (m_iAnim0 == -1)
		return;
	CPathData* pPath = Path_Get(this, m_pWServer);
	if (!pPath->IsValid())
		return;
	m_DirtyMask |= 0x1;
	m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_PATH;
	// Read before Attach_Stop, so the step starts from the time the path had while running.
	const fp32 t = CurrentTime();
	const bool bLoop = (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_LOOP) != 0;
	Attach_Stop();

	fp32 T = t;
	// Already at a still place, the step moves on by just one tick, so that repeated steps can
	// leave it.
	if (_bStopAtStill && pPath->IsStillAt(0, t, 1.0f))
		T = t + 0.05f;
	else
	{
		const CVec3Dfp32 c = Path_StepPosition(t, _bFlat);
		const int k = pPath->FindKey(0, t);
		const int n = pPath->GetNumKeyframes(0);
		const fp32 xSqr = _Distance * _Distance;
		int iBest = k + 1;
		fp32 BestSqr = 0.0f;
		int iFar = -1;
		bool bStill = false;
		// Walks at most n keys, so a loop visits no key twice. The distance is the straight line
		// from the current position, not the length of the path. The walk ends at the first key
		// that is far enough, or at a nearer still key when those are to stop it.
		for (int Step = 1; Step <= n; Step++)
		{
			int j = k + Step;
			if (bLoop)
				j = (n > 0) ? j % n : 0;
			else if (j > n - 1)
				break;
			const fp32 dSqr = (c - Flat(pPath->GetKeyPosition(0, j), _bFlat)).LengthSqr();
			if (!(dSqr < xSqr))
			{
				iFar = j;
				break;
			}
			if (_bStopAtStill && pPath->IsStill(0, j, 1.0f))
			{
				T = pPath->GetKeyTime(0, j);
				bStill = true;
				break;
			}
			// Keeps the farthest key as the fallback for a path that never gets far enough away.
			// With a distance of 50 and remaining keys at 20 and 45, the step goes to the one at
			// 45.
			if (dSqr > BestSqr)
			{
				BestSqr = dSqr;
				iBest = j;
			}
		}
		if (bStill)
			;
		else if (iFar >= 0)
			T = Path_StepTime(*pPath, iFar, k, t, c, _Distance, _bFlat);
		else
			T = pPath->GetKeyTime(0, iBest);
	}
	m_CreationGameTick = T * 20.0f;

	// At the end of the sequence, or wrapped past its start, the messages of the pass
	// that was skipped go out.
	if (m_lTimedMessages.Len())
	{
		const fp32 Duration = pPath->GetDuration(0);
		if ((!bLoop || !(T < t)) && T < Duration)
			return;
		// The time given lies just past both the sequence and its last timed message, so that
		// message counts as due. A looping path then rewinds the index for its next pass.
		UpdateTimedMessages(std::max(Duration, m_lTimedMessages[m_lTimedMessages.Len() - 1].m_Time) + 0.001f);
		if (bLoop)
			m_iNextTimedMessage = 0;
	}
}

CMat4Dfp32 CWObject_Engine_Path::Path_GetStepMatrix(bool _bAtStill)
{
	if (!m_pWServer)
		return m_LinkedPos;
	const fp32 t = CurrentTime();
	CMat4Dfp32 Mat;
	Attach_GetMatrix(t, Mat);
	CPathData* pPath = Path_Get(this, m_pWServer);
	if (!_bAtStill || !pPath->IsValid() || !pPath->IsStillAt(0, t, 1.0f))
		return Mat;
	const int b = pPath->FindKey(0, t);
	const int n = pPath->GetNumKeyframes(0);
	// Neighbouring keys with nearly the same rotation (for unit quaternions, 0.99 is a turn of
	// about 16 degrees) give the exact rotation of the key. Otherwise the interpolated one stays.
	// The bound n - 2 keeps b + 1 a valid key.
	if (b >= 0 && b <= n - 2 && pPath->GetKeyRotation(0, b).DotProd(pPath->GetKeyRotation(0, b + 1)) > 0.99f)
	{
		Mat.Unit();
		pPath->GetKeyRotation(0, b).CreateMatrix3x3(Mat);
	}
	Mat.SetRow(3, pPath->GetKeyPosition(0, b));
	return Mat;
}

// ---------------------------------------------------------------------------------
// Client handlers
// ---------------------------------------------------------------------------------
mint CWObject_Engine_Path::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Engine_Path::Hook_Matrix);
}

void CWObject_Engine_Path::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	const fp32 t = GetTime(_pObj, 0.0f);
	const CMat4Dfp32 Mat = Attach_QueryMatrix(_pObj, _pWClient, t);
	// The object is moved only when its placement differs by more than the tolerance. This happens
	// before the deactivated test, so a deactivated path is still placed correctly.
	if (!Mat.AlmostEqual(_pObj->m_LinkedPos, 0.01f))
		if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
			pCore->ClientObject_SetWorldMatrix(_pObj->m_iObject, Mat);
	const uint32 Flags = _pObj->m_ClientFlags;
	if (Flags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
		return;
	const bool bActive = (Flags & CWO_CLIENTFLAGS_ATTACH_ACTIVE) != 0;
	const bool bOwnTime = (Flags & (CWO_CLIENTFLAGS_ATTACH_CONTINUOUS | CWO_CLIENTFLAGS_ATTACH_HINTGLOW)) == 0;
	const int Tick = _pWClient->GetGameTick();
	for (int i = 0; i < NUMMODELS; i++)
	{
		if (!_pObj->m_lspModelInstances[i])
			continue;
		CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[i]);
		int UserValue;
		// A model on path time gets 1 while active and 0 otherwise. Others get the complement of
		// m_Data[3], so -1 gives 0; -2 would give 1 and is passed as 2 instead.
		if (pModel && bOwnTime && pModel->GetParam(PATH_MODELPARAM_PATHTIME))
			UserValue = bActive ? 1 : 0;
		else
			UserValue = (_pObj->m_Data[3] == -2) ? 2 : ~_pObj->m_Data[3];
		_pObj->m_lspModelInstances[i]->OnRefresh(_pObj, _pWClient, Tick, &Mat, 1, UserValue);
	}
}

void CWObject_Engine_Path::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const uint32 Flags = _pObj->m_ClientFlags;
	if (Flags & CWO_CLIENTFLAGS_ATTACH_HIDDEN)
		return;
	const bool bActive = (Flags & CWO_CLIENTFLAGS_ATTACH_ACTIVE) != 0;
	if ((Flags & CWO_CLIENTFLAGS_ATTACH_INVISWHENSTOPPED) && !bActive)
		return;
	const CAttachClientData* pCD = GetAttachClientData(_pObj);
	const bool bOwnTime = (Flags & (CWO_CLIENTFLAGS_ATTACH_CONTINUOUS | CWO_CLIENTFLAGS_ATTACH_HINTGLOW)) == 0;
	// Frac is the part of the current tick already rendered. At tick 100 and a render time of
	// 0.025 seconds it is 0.5, and the game time is 100.5 * 0.05 = 5.025 seconds.
	const fp32 Frac = _pWClient->GetRenderTime() * 20.0f;
	const fp32 GameTime = (fp32(_pWClient->GetGameTick()) + Frac) * 0.05f;

	bool bTimed = false;
	fp32 t = 0.0f;
	CMat4Dfp32 Mat;
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[i]);
		if (!pModel)
			continue;
		// Time and placement are worked out once, at the first model present, so the models share
		// one pose and an object without models evaluates no path.
		if (!bTimed)
		{
			t = GetTime(_pObj, Frac);
			Mat = Attach_QueryMatrix(_pObj, _pWClient, t);
			bTimed = true;
		}
		CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, i);
		// Models that read the keyframes get them as their object data.
		State.m_pspClientData = &_pObj->m_lspClientObj[pModel->GetParam(PATH_MODELPARAM_KEYFRAMES) ? 1 : 2];
		if (bOwnTime && pModel->GetParam(PATH_MODELPARAM_PATHTIME))
		{
			State.m_AnimTime0 = t;
			State.m_Data[3] = bActive ? 1 : 0;
		}
		else
		{
			State.m_AnimTime0 = GameTime;
			State.m_Data[3] = ~_pObj->m_Data[3];
		}
		State.m_AnimTime1 = t;
		// Mode 0 passes the path time, 1 and 2 pass a constant, and any other mode leaves the
		// value of the default state.
		switch (pCD->m_LightingMode)
		{
		case 0: State.m_AnimAttr0 = t; break;
		case 1: State.m_AnimAttr0 = 0.0f; break;
		case 2: State.m_AnimAttr0 = 1.0f; break;
		default: break;
		}
		// The glow shows only while the path time is exactly 0, at the start of the path. If the
		// surface is not found, the model keeps its own.
		if ((Flags & CWO_CLIENTFLAGS_ATTACH_HINTGLOW) && t == 0.0f)
			if (CXR_SurfaceContext* pSC = _pEngine->GetSC())
				if (const int iSurface = pSC->GetSurfaceID("hintglow"))
					State.m_lpSurfaces[1] = pSC->GetSurfaceVersionForEngine(iSurface, _pEngine);
		if (Flags & CWO_CLIENTFLAGS_ENGINEPATH_FADING)
		{
			// Scales the fade from 0..200 to an opacity of 0..255: 200 gives 255 and 100 gives
			// 127. It goes into the top byte above a white colour.
			const int Alpha = std::min(255, int(fp32(pCD->m_Fade) * 0.005f * 255.0f));
			State.m_Data[0] = int32((uint32(Alpha) << 24) | 0xFFFFFFu);
		}
		_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	}
}
