// Client prediction of the local player: the chain of prediction copies, the retire,
// check and predict-ahead modes, the simulation of one control frame on one copy, and
// the client's handling of each command of a frame.
#include "WObj_Player.h"

#include "Client/WClientClass.h"
#include "Client/WClient_Player.h"
#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "WControlFrame.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include <cmath>
#include <cstring>

// The record's parent is the RPG object's record: the interface class between them has
// none.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Player, CWObject_RPG);

namespace
{
// Slices a retire replays at most: the queue's whole length, twice over.
const int MAXRETIRESLICES = 2 * CWC_Player::CMDQUEUE_LEN;

int16 ReadI16(const uint8* _p)
{
	// Built byte by byte, low byte first, so the payload needs no alignment. The cast back to
	// int16 restores the sign: bytes FF FF give -1, bytes 00 80 give -32768.
	return int16(uint16(_p[0]) | (uint16(_p[1]) << 8));
}

uint32 ReadU32(const uint8* _p)
{
	return uint32(_p[0]) | (uint32(_p[1]) << 8) | (uint32(_p[2]) << 16) | (uint32(_p[3]) << 24);
}

fp32 Frac01(fp32 _v)
{
	// Rounding down keeps negative input in range as well: -0.25 gives 0.75, 1.25 gives 0.25.
	return _v - fp32(std::floor(_v));
}

// One command's header at _Pos, checked whole inside the frame (payload included).
struct CCmdView
{
	int m_Kind = 0, m_Size = 0, m_Time = 0, m_ID = 0;
	const uint8* m_pData = nullptr;
	int m_Next = 0;
};

bool ViewCmd(const CControlFrame& _Frame, int _Pos, CCmdView& _View)
{
	// GetCmdHeader moves Pos on to the payload while _Pos stays at the header. A false return is
	// what ends the loops over a frame, and _View may then be half filled, so callers use it only
	// after true.
	int Pos = _Pos;
	if (!_Frame.GetCmdHeader(Pos, _View.m_Kind, _View.m_Size, _View.m_Time))
		return false;
	if (_View.m_Size > CCmd::MAX_DATA || Pos + _View.m_Size > _Frame.m_MsgSize)
		return false;
	// The id is the fourth byte of the command, counted from its start and not from the payload.
	_View.m_ID = _Frame.m_Data[_Pos + 3];
	_View.m_pData = _Frame.m_Data + Pos;
	_View.m_Next = Pos + _View.m_Size;
	return true;
}

bool InvertMouse()
{
	return CWObject_Character::Char_GetEnvValue("INVERTMOUSE", 0) != 0;
}

bool UserFlag(CWorld_Client* _pWClient, const char* _pKey)
{
	CRegistry* pReg = _pWClient ? _pWClient->GetUserRegistry() : nullptr;
	// The key's presence alone counts. Its value is not read, so a key set to 0 still switches the
	// flag on.
	return pReg && pReg->FindChild(_pKey) != nullptr;
}

// Sets the object's copy number (copy _iCopy of the chain is resolved under its index)
// and answers whether the client resolves it.
bool SetCopy(CWorld_Client* _pWClient, CWObject_Client* _pHead, int _iCopy)
{
	_pHead->m_iActiveClientCopy = uint8(_iCopy);
	if (_pWClient->ClientObject_Get(_pHead->m_iObject))
		return true;
	// The copy number stays set on failure; the prediction handler's ResetCopy puts it back to 0
	// when the handler is left.
	ConsoleWrite(CStr("\xA7" "cf80WARNING: Could not obtain client copy %d", _iCopy));
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// The copy chain
// ---------------------------------------------------------------------------------
CWO_Player_ClientData* CWObject_Player::GetPlayerClientData(const CWObject_CoreData* _pObj)
{
	return _pObj ? dynamic_cast<CWO_Player_ClientData*>(_pObj->m_lspClientObj[0].Get()) : nullptr;
}

CWO_Player_ClientData* CWObject_Player::GetCD(const CWObject_CoreData* _pObj)
{
	CWO_Player_ClientData* pCD = GetPlayerClientData(_pObj);
	if (!pCD)
		ThrowError_static("CWObject_Player::GetCD", "NULL clientdata.");
	return pCD;
}

int CWObject_Player::Player_GetCopyNumber(CWObject_Client* _pObj)
{
	int n = 0;
	// Two links back mean copy 2, which is the number SetCopy needs to make the client resolve
	// that copy.
	for (CWObject_Client* p = _pObj; p && p->m_pPrev; p = static_cast<CWObject_Client*>(p->m_pPrev))
		n++;
	return n;
}

CWObject_Client* CWObject_Player::Player_GetLastValidPrediction(CWObject_Client* _pObj)
{
	CWObject_Client* p = _pObj;
	while (p)
	{
		// _pObj itself is not tested, so getting it back means that no valid copy follows it. At
		// the end of the chain the null pNext has no client data, which stops the loop.
		CWObject_Client* pNext = p->m_spNext.Get();
		CWO_Player_ClientData* pCD = GetPlayerClientData(pNext);
		if (!pCD || !(pCD->m_PredictFlags & PREDICTFLAGS_VALID))
			break;
		p = pNext;
	}
	return p;
}

CWObject_Client* CWObject_Player::Player_FindCopyWithCmdID(CWObject_Client* _pFirst, int _ID)
{
	for (CWObject_Client* p = _pFirst; p; p = p->m_spNext.Get())
		if (CWO_Player_ClientData* pCD = GetPlayerClientData(p); pCD && pCD->m_PredictFrame == _ID)
			return p;
	return nullptr;
}

void CWObject_Player::Player_InvalidatePredictions(CWObject_Client* _pFirst)
{
	for (CWObject_Client* p = _pFirst; p; p = p->m_spNext.Get())
		if (CWO_Player_ClientData* pCD = GetPlayerClientData(p))
			pCD->m_PredictFlags &= ~uint32(PREDICTFLAGS_VALID);
}

bool CWObject_Player::IsPredicted(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!_pObj || !_pWClient)
		return false;
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient); pCore && pCore->Demo_GetState() == 2)
		return false;
	if (_pWClient->Player_GetLocalObject() != _pObj->m_iObject)
		return false;
	if (_pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_AICONTROL)
		return false;
	return !UserFlag(_pWClient, "NOPREDICT");
}

// ---------------------------------------------------------------------------------
// The handler
// ---------------------------------------------------------------------------------
void CWObject_Player::OnClientPredict(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _Mode, int _iFrame, int)
{
	CWorld_ClientCore* pClient = dynamic_cast<CWorld_ClientCore*>(_pWClient);
	CWC_Player* pPlayer = pClient ? pClient->Player_GetLocal() : nullptr;
	CCmdQueue* pQueue = pPlayer ? pPlayer->m_spCmdQueue.Get() : nullptr;
	CWO_Player_ClientData* pHeadCD = GetPlayerClientData(_pObj);
	if (!pQueue || !pHeadCD)
		return;
	CWObject_Client* pHead = _pObj;
	// m_PredictCount is the next game tick that has not yet had its first slice marked. It lives
	// on the head, shared by the retire and predict-ahead modes, and catches up when the server's
	// state has overtaken it: count 103 with game tick 105 becomes 105.
	if (pHeadCD->m_PredictCount < pHeadCD->m_GameTick)
		pHeadCD->m_PredictCount = pHeadCD->m_GameTick;

	// Whatever happens, the client resolves the head again afterwards.
	struct CResetCopy
	{
		// A destructor does this so that the early returns, the breaks and the throws below are
		// all covered.
		CWObject_Client* m_pHead;
		~CResetCopy() { m_pHead->m_iActiveClientCopy = 0; }
	} ResetCopy {pHead};

	if (_Mode == 1)
	{
		// 1. The command must still be queued.
		bool bQueued = false;
		// The queue is a ring: the index wraps to 0 at its length, and equal get and put indices
		// mean there is nothing to search.
		for (int i = pQueue->GetGetIndex(); i != pQueue->GetPutIndex(); i = (i + 1) % pQueue->GetLen())
			if (pQueue->GetSlot(i).m_ID == uint8(_iFrame))
			{
				bQueued = true;
				break;
			}
		if (!bQueued)
		{
			// A command that has left the queue cannot be replayed, so the copies are given up and
			// the head stays as it is.
			Player_InvalidatePredictions(pHead->m_spNext.Get());
			return;
		}
		// 2. The head already shows it.
		for (CWObject_Client* p = pHead; p; p = p->m_spNext.Get())
		{
			CWO_Player_ClientData* pCD = GetPlayerClientData(p);
			// The head is exempt from the valid test because it holds the server's state. For the
			// copies, the first one that is not valid ends the search.
			if (p != pHead && (!pCD || !(pCD->m_PredictFlags & PREDICTFLAGS_VALID)))
				break;
			if (pCD && pCD->m_PredictFrame == _iFrame)
			{
				// A match on the head ends the retire with the copies untouched. A match on a copy
				// merely stops the search, and the command is replayed below all the same.
				if (p == pHead)
				{
					ConsoleWrite(CStr("(Char::OnClientPredict) RETIRE: Server char hasn't moved. LastID == %d", _iFrame));
					return;
				}
				break;
			}
		}
		// 3. A fresh copy past the valid ones, from the head's state.
		CWObject_Client* pDest = Player_GetLastValidPrediction(pHead);
		// The replay must not overwrite a copy that is still valid. With copies 1 and 2 valid,
		// copy 2 comes back from the search and a new one is requested after it; with none valid,
		// the new one follows the head.
		if (pDest == pHead)
			pDest = pHeadCD->CreateClientObject(pHead, _pWClient);
		else if (CWO_Player_ClientData* pCD = GetPlayerClientData(pDest); pCD && (pCD->m_PredictFlags & PREDICTFLAGS_VALID))
			pDest = pHeadCD->CreateClientObject(pDest, _pWClient);
		pHeadCD->CopyClientObject(pHead, pDest);
		CWO_Player_ClientData* pDestCD = GetPlayerClientData(pDest);
		if (!pDestCD)
			ThrowError_static("CWObject_Character::OnClientPredict", "NULL client-data.");
		const int iDestCopy = Player_GetCopyNumber(pDest);

		// 4. The queued commands up to the acknowledged one, replayed on the copy.
		pQueue->ResetPrediction();
		CControlFrame Frame;
		// Slices may come out empty while the carried time drains; a carry that never
		// drains (a time that is not a number) must not hold the client here.
		for (int nSlices = 0; pQueue->GetPredictCmdTime() > 0.0f && nSlices < MAXRETIRESLICES; nSlices++)
		{
			if (!SetCopy(_pWClient, pHead, iDestCopy))
				break;
			// One tick's worth of queued commands, 0.05 s, with the acknowledged command's id
			// handed over as the limit.
			pQueue->GetPredictFrame(Frame, 0.05f, _iFrame);
			pDestCD->m_PlayerFlags |= PLAYERFLAGS_PREDICTING;
			// Marks one slice per game tick. With both values at 200 the slice gets the flag and
			// the count becomes 201, so a second slice that still has tick 200 is not marked
			// again.
			if (pDestCD->m_GameTick == pHeadCD->m_PredictCount)
			{
				pDestCD->m_PlayerFlags |= PLAYERFLAGS_FIRSTOFTICK;
				pHeadCD->m_PredictCount++;
			}
			const int ID = pDestCD->OnClientPredictControlFrame(_pWClient, pDest, Frame, true);
			// Cleared before the client data is copied to the head, so these passing bits do not
			// end up there.
			pDestCD->m_PlayerFlags &= ~uint32(PLAYERFLAGS_PREDICTING | PLAYERFLAGS_FIRSTOFTICK);
			if (ID == _iFrame)
			{
				// The agreed state: the head's core stays the server's.
				pHeadCD->Copy(*pDestCD);
				pHeadCD->m_PredictFlags |= PREDICTFLAGS_VALID;
				pDestCD->m_PredictFlags |= PREDICTFLAGS_VALID;
				pHeadCD->m_PredictFrame = _iFrame;
				// The head now carries the replayed result, so the copies built on its former
				// state are stale. The next predict-ahead call simulates them anew.
				Player_InvalidatePredictions(pHead->m_spNext.Get());
				return;
			}
		}
		// Reached when the queued time ran out, the slice limit was hit or the copy did not
		// resolve, without any slice ending on the acknowledged command. The head has not taken
		// over the copy's client data.
		ConsoleWrite("-------------------------------------------------------------------");
		ConsoleWrite(CStr("FRAME NOT FOUND with lastID == %d, TQueue %.3f", _iFrame, fp64(pQueue->GetPredictCmdTime())));
		ConsoleWrite("-------------------------------------------------------------------");
		Player_InvalidatePredictions(pHead->m_spNext.Get());
		return;
	}

	if (_Mode == 2)
	{
		if (!IsPredicted(pHead, _pWClient))
			return;
		CWObject_Client* pCopy = Player_FindCopyWithCmdID(pHead->m_spNext.Get(), _iFrame);
		// With a copy at hand the positions decide. Without one the chain is dropped as well,
		// unless the head already carries this id or the id is 255.
		if (pCopy)
		{
			const CVec3Dfp32 Head = pHead->m_Pos.GetRow(3), Copy = pCopy->m_Pos.GetRow(3);
			const fp32 Dist = (Head - Copy).Length();
			// The tolerance absorbs rounding: copies 0.0005 units away from the head are kept,
			// copies 0.01 units away are dropped.
			if (Dist > 0.001f)
			{
				if (UserFlag(_pWClient, "SHOWMISS"))
					ConsoleWrite(CStr("Prediction miss by %f units. (%s != %s)", fp64(Dist), Head.GetString().Str(),
						Copy.GetString().Str()));
				Player_InvalidatePredictions(pHead->m_spNext.Get());
			}
		}
		else if (_iFrame != pHeadCD->m_PredictFrame && _iFrame != 255)
			Player_InvalidatePredictions(pHead->m_spNext.Get());
		return;
	}

	// Predict ahead.
	const fp64 Start = MRTC_GetTime();
	pQueue->ResetPrediction();
	CControlFrame Frame;
	// An empty queue skips the loop, and the sweep after it then invalidates every copy behind the
	// head.
	bool bFilled = pQueue->GetPredictFrame(Frame, 0.05f) && Frame.m_MsgSize > 0;
	CWObject_Client* pPrev = pHead;
	int nFrames = 0;
	// Each frame covers 0.05 s, so the limit of 20 lets the prediction run at most one second
	// ahead of the head.
	while (bFilled && nFrames < PREDICT_MAXFRAMES)
	{
		nFrames++;
		CWObject_Client* pNext = pPrev->m_spNext ? pPrev->m_spNext.Get() : pHeadCD->CreateClientObject(pPrev, _pWClient);
		CWO_Player_ClientData* pNextCD = GetPlayerClientData(pNext);
		if (!pNextCD)
			ThrowError_static("CWObject_Character::OnClientPredict", "NULL client-data.");
		// Asked after the slice was taken: if something is still left in the queue, this slice is
		// full. The last slice is the one that further input may still extend.
		const bool bComplete = pQueue->HasUnpredicted();
		// A full slice that was already simulated as full cannot gain commands, so its copy
		// stands. A copy simulated from a partial slice lacks the complete bit and is simulated
		// again.
		const bool bReuse = bComplete && (pNextCD->m_PredictFlags & (PREDICTFLAGS_VALID | PREDICTFLAGS_COMPLETE)) ==
											 (PREDICTFLAGS_VALID | PREDICTFLAGS_COMPLETE);
		if (!bReuse)
		{
			// Starts from the copy before and not from the head, which is how the results of the
			// slices add up along the chain.
			pHeadCD->CopyClientObject(pPrev, pNext);
			pNextCD = GetPlayerClientData(pNext);
			pNextCD->m_PredictFlags |= PREDICTFLAGS_VALID;
			// nFrames was raised at the top of the loop, so it equals the number of pNext in the
			// chain. On a break pPrev still points at the copy before, and the sweep after the
			// loop takes the valid bit from pNext again.
			if (!SetCopy(_pWClient, pHead, nFrames))
				break;
			pNextCD->m_PlayerFlags |= PLAYERFLAGS_PREDICTAHEAD | PLAYERFLAGS_PREDICTING;
			// A partial slice does not use up the tick's mark, because the same slice will be
			// simulated again once it has grown.
			if (bComplete && pNextCD->m_GameTick == pHeadCD->m_PredictCount)
			{
				pNextCD->m_PlayerFlags |= PLAYERFLAGS_FIRSTOFTICK;
				pHeadCD->m_PredictCount++;
			}
			pNextCD->OnClientPredictControlFrame(_pWClient, pNext, Frame, bComplete);
			pNextCD->m_PlayerFlags &= ~uint32(PLAYERFLAGS_PREDICTAHEAD | PLAYERFLAGS_PREDICTING | PLAYERFLAGS_FIRSTOFTICK);
		}
		bFilled = pQueue->GetPredictFrame(Frame, 0.05f) && Frame.m_MsgSize > 0;
		pPrev = pNext;
	}
	// Copies left from a longer earlier prediction are stale: if five were valid and three frames
	// were filled now, copies 4 and 5 lose their valid bit.
	Player_InvalidatePredictions(pPrev->m_spNext.Get());
	pClient->PerfGraph_Plot(6, fp32(MRTC_GetTime() - Start), CPixel32(0xff606090));
}

// ---------------------------------------------------------------------------------
// One frame on one copy
// ---------------------------------------------------------------------------------
int CWO_Character_ClientData::OnClientPredictControlFrame(CWorld_Client* _pWClient, CWObject_Client* _pCopy,
	const CControlFrame& _Frame, bool _bComplete)
{
	typedef CWObject_Character C;
	// 1. A copy the AI drives is not simulated.
	int LastID = -1;
	{
		// The last id is collected before anything can return, so the caller gets it for a copy
		// that is not simulated too. A frame without commands gives -1.
		CCmdView V;
		for (int Pos = 0; ViewCmd(_Frame, Pos, V); Pos = V.m_Next)
			LastID = V.m_ID;
	}
	if (!_pCopy || !_pWClient || (_pCopy->m_ClientFlags & C::CLIENTFLAGS_AICONTROL))
		return LastID;

	// 2. The previous position and the objects the frame may touch.
	_pCopy->m_LastPos = _pCopy->m_Pos;
	// The box is stretched by the velocity so that it covers both ends of the motion. An extent of
	// 0 to 10 with velocity 5 becomes 0 to 15, and with velocity -5 it becomes -5 to 10.
	CBox3Dfp32 Box;
	_pWClient->Phys_GetPhysBox(_pCopy->m_PhysState, _pCopy->m_Pos, Box);
	Box.Expand(Box.m_Min + _pCopy->m_PhysVelocity);
	Box.Expand(Box.m_Max + _pCopy->m_PhysVelocity);

	// 3. The normal body and the presses.
	if (!(_pCopy->m_ClientFlags & (C::CLIENTFLAGS_DEAD | C::CLIENTFLAGS_ANIMPHYS)))
	{
		if (!(_pCopy->m_ClientFlags & C::CLIENTFLAGS_NOCLIP))
			C::Char_SetPhysics(_pCopy, _pWClient, nullptr, C::CHAR_PHYS_NORMAL);
		C::OnPredictPress(_pCopy, _pWClient);
	}

	// 4. The copy's own refresh and the predicted step (the small countdowns and the
	// airborne tick count).
	{
		MRTC_ProfileScope Scope("PredictedClientRefresh", "Character");
		C::OnClientRefresh(_pCopy, _pWClient);
		C::Char_RefreshPredictedCounters(_pCopy, _pWClient);
	}

	// 5. The frame's selection.
	m_PredictFlags = _bComplete ? (m_PredictFlags | 2u) : (m_PredictFlags & ~2u);
	// Selections form a stack, so this push needs exactly one pop. CPop does it on leaving the
	// function and resets m_iMoveSelection, which would otherwise name a selection that is gone.
	const int iSel = _pWClient->Selection_PushEmpty();
	struct CPop
	{
		CWorld_Client* m_pW;
		CWO_Character_ClientData* m_pCD;
		~CPop()
		{
			m_pW->Selection_Pop();
			m_pCD->m_iMoveSelection = -1;
		}
	} Pop {_pWClient, this};
	_pWClient->Selection_AddBoundBox(iSel, _pCopy->m_PhysState.m_ObjectIntersectFlags | _pCopy->m_PhysState.m_ObjectFlags,
		Box.m_Min - CVec3Dfp32(16.0f, 16.0f, 16.0f), Box.m_Max + CVec3Dfp32(16.0f, 16.0f, 16.0f));
	// The copy lies inside its own box and would otherwise be among the objects its move is tested
	// against.
	_pWClient->Selection_RemoveOnIndex(iSel, _pCopy->m_iObject);
	m_iMoveSelection = iSel;

	// 6. The look from the orientation.
	{
		const CVec3Dfp32 a = C::Char_GetAnglesFromMatrix(_pCopy->m_Pos);
		m_FPLook.k[1] = a.k[1];
		m_FPLook.k[2] = a.k[2];
		// A one-shot request: the pitch is levelled once and the request cleared, so later frames
		// keep the pitch of the orientation.
		if (m_ResetPitch)
		{
			m_FPLook.k[1] = 0.0f;
			m_ResetPitch = 0;
		}
		C::Char_UpdateLook(_pCopy, this, _pWClient, 0.0f);
	}

	// 7. The commands, the character moved up to each one that changes its motion.
	const bool bPredicted = CWObject_Player::IsPredicted(_pCopy, _pWClient);
	const fp32 TickLen = 0.05f;
	// Times inside a frame count in 1/128 of it, so Move(32, 96) steps half a frame. The wanted
	// motion is read at the moment of the call, which is why a command has to be applied after the
	// move up to its time. Frozen input zeroes that motion but still runs the physics step.
	auto Move = [&](int _From, int _To) {
		m_MoveVector = (_pCopy->m_ClientFlags & C::CLIENTFLAGS_INPUTFROZEN) ? CVec3Dfp32(0.0f, 0.0f, 0.0f) : m_ControlMove;
		const fp32 dt = fp32(_To - _From) / 128.0f;
		C::Phys_Move(iSel, _pCopy, this, _pWClient, dt, bPredicted);
		return dt;
	};
	// t is the point the character has been moved to. Pending is the time of the latest command
	// that did not call for a move, or -1.
	int t = 0;
	int Pending = -1;
	bool bLastAffected = true;
	m_FrameTime = 0.0f;
	LastID = -1;
	int Pos = 0;
	CCmdView V;
	while (ViewCmd(_Frame, Pos, V))
	{
		LastID = V.m_ID;
		// A command time beyond the frame counts as its end, 128.
		const int p = (V.m_Time > 128) ? 128 : V.m_Time;
		// Asked before the command is processed, since it compares the command with the state that
		// processing will overwrite.
		bLastAffected = C::Phys_ControlAffectsMovement(_Frame, Pos, _pCopy, this);
		if (bLastAffected)
		{
			if (p - t > 0)
			{
				const fp32 dt = Move(t, p);
				// Half a frame, dt 0.5, adds 0.025 s to the game time.
				m_GameTime = m_GameTime + CFixedTime(dt * TickLen);
				t = p;
			}
		}
		else
			Pending = p;
		m_FrameTime += fp32(p) / 128.0f;
		// Processing moves Pos past the command. If it did not move, the check below ends the loop
		// instead of reading the same command forever.
		const int Before = Pos;
		C::Char_ClientProcessControl(_Frame, Pos, _pCopy, _pWClient);
		C::OnPredictPress(_pCopy, _pWClient);
		if (Pos <= Before)
			break;
	}

	// 8. The rest of the frame.
	const int End = _bComplete ? 128 : ((!bLastAffected && Pending >= 0) ? Pending : t);
	// A complete frame runs to 128. A partial one stops at its last command: after a move up to 40
	// and a command at 70 that does not affect motion, End is 70 and the last step covers 40 to
	// 70.
	if (End > t)
		Move(t, End);

	// 9, 10. The look, and the body turned to it where the view is the body's.
	C::Char_UpdateLook(_pCopy, this, _pWClient, fp32(End) / 128.0f);
	const bool bFirstPerson = IsInFirstPersonMode(nullptr);
	CWObject_Client* pResolved = _pWClient->ClientObject_Get(_pCopy->m_iObject);
	const bool bNoclip = pResolved && (pResolved->m_ClientFlags & C::CLIENTFLAGS_NOCLIP);
	// Outside first person and noclip the body keeps its own direction, and the no-body-turn flag
	// overrides both. An object that does not resolve counts as not in noclip.
	if ((bFirstPerson || bNoclip) && !(_pCopy->m_ClientFlags & C::CLIENTFLAGS_NOBODYTURN))
	{
		CMat4Dfp32 Rot;
		Rot.Unit();
		m_FPLook.CreateMatrixFromAngles(0, Rot);
		_pWClient->Object_SetRotation(_pCopy->m_iObject, Rot);
	}

	// 11. The model of the view.
	if (bFirstPerson)
	{
		_pCopy->m_iModel[0] = m_FPModel;
		// Bit 0 follows the first-person view; the other bits are kept.
		m_Item1_Flags = uint8(m_Item1_Flags.Get() | 1);
	}
	else
	{
		_pCopy->m_iModel[0] = m_Model;
		m_Item1_Flags = uint8(m_Item1_Flags.Get() & ~1);
	}

	// 12.
	m_FrameTime = m_TimeScale.m_Scale;
	// This id is what the check mode looks for among the copies, and what the retire mode compares
	// to see whether the head already shows a command.
	m_PredictFrame = LastID;
	return LastID;
}

// ---------------------------------------------------------------------------------
// Commands on the client
// ---------------------------------------------------------------------------------
void CWObject_Character::Char_ClientProcessControl(const CControlFrame& _Frame, int& _Pos, CWObject_Client* _pChar,
	CWorld_Client* _pWClient)
{
	CCmdView V;
	// _Pos stays put here, which tells the frame loop that there is nothing more to read.
	if (!ViewCmd(_Frame, _Pos, V))
		return;
	// Moved on before the client data is checked, so a command that gets ignored is still stepped
	// over.
	_Pos = V.m_Next;
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	if (!pCD || !_pWClient)
		return;
	const int iStealer = pCD->m_iInputStealer.Get();
	const bool bStolen = iStealer != -1;
	const bool bLocked = (pCD->m_CharFlags.Get() & 0x20) != 0;
	const bool bFirstPerson = pCD->IsInFirstPersonMode(nullptr);
	switch (V.m_Kind)
	{
	case 0:
	{
		// Missing bytes read as 0, so a short payload is still handled. The two parameters are
		// signed: byte FF is -1.
		const int Code = V.m_Size > 0 ? V.m_pData[0] : 0;
		const int p1 = V.m_Size > 1 ? int(int8(V.m_pData[1])) : 0;
		const int p2 = V.m_Size > 2 ? int(int8(V.m_pData[2])) : 0;
		CQuorvel_Camera& Cam = pCD->m_Camera;
		const fp32 k = 6.200012e-05f;
		if (Code == 70)
		{
			// Squared with the sign kept, for fine control near the centre: 127 gives about 1.0,
			// 64 about 0.25 and -64 about -0.25.
			const fp32 a = fp32(p1), b = fp32(p2);
			Cam.m_FreeLookInput = CVec3Dfp32(a * M_Fabs(a) * k, b * M_Fabs(b) * k, 0.0f);
		}
		else if (Code == 78)
			Cam.m_Flags ^= 0x4;
		else if (Code == 89)
			_pWClient->ClientMessage_SendToObject(CWObject_Message(0x105E, 0, 0, int16(_pChar->m_iObject)), _pChar->m_iObject);
		// Targeting: the lock switch, aim selection and cycling (which the client leaves
		// to the server).
		else if (Code == 80)
			pCD->m_TargetLock = pCD->m_TargetLock ? 0 : 1;
		else if (Code == 82)
			pCD->SelectTarget_ScreenSpace(_pChar, _pWClient, fp32(p1) / 127.0f, fp32(p2) / 127.0f, 0);
		else if (Code == 83)
			pCD->SelectTarget_ScreenSpace(_pChar, _pWClient, (p1 == 1) ? 1.0f : -1.0f, 0.0f, 1);
		// A custom action on the copy's anim graph: token 0 moved by the action named,
		// as the server does for the same command.
		else if (Code == 100)
		{
			const char* pAction = p1 ? "DUMMYSTATES.ACTION_CUSTOMB" : "DUMMYSTATES.ACTION_CUSTOMA";
			CWObject_Message Msg(OBJMSG_CHAR_MOVETOKEN, 0, 0, int16(_pChar->m_iObject));
			Msg.m_pData = const_cast<char*>(pAction);
			// The size counts the terminating zero. The message just points at the string literal,
			// which outlives the call.
			Msg.m_DataSize = int32(strlen(pAction) + 1);
			_pWClient->ClientMessage_SendToObject(Msg, _pChar->m_iObject);
		}
		// The head cap flies off the predicted copy as it does off the server's
		// character, through the copy's anim-graph layer with a context of its own.
		else if (Code == 101)
		{
			const CWAGI_Context HeadcapContext(_pChar, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
			pCD->LaunchHeadcap(&HeadcapContext);
		}
		break;
	}
	case 1:
		if (V.m_Size == 4)
		{
			// While another object holds the input, the word goes to that object and the
			// character's own press bits stay as they were.
			const uint32 Bits = ReadU32(V.m_pData);
			if (!bStolen)
				pCD->m_PressBits = Bits;
			else
				_pWClient->ClientMessage_SendToObject(
					CWObject_Message(OBJMSG_STOLENINPUT, int(Bits), 0, int16(_pChar->m_iObject)), iStealer);
		}
		break;
	case 2:
		if (V.m_Size == 6 && !bLocked && (bFirstPerson || (_pChar->m_ClientFlags & CLIENTFLAGS_NOCLIP)))
		{
			// The deltas are fractions of a turn: 16384 is a quarter turn.
			CVec3Dfp32 d(fp32(ReadI16(V.m_pData)) / 65536.0f, fp32(ReadI16(V.m_pData + 2)) / 65536.0f,
				fp32(ReadI16(V.m_pData + 4)) / 65536.0f);
			if (InvertMouse())
				d.k[1] = -d.k[1];
			if (Char_IsAlive(_pChar))
			{
				const fp32 Pitch = pCD->m_FPLook.k[1] + d.k[1];
				// Pitch is held just short of a quarter turn up or down: 0.2 plus 0.1 ends at
				// 0.249.
				pCD->m_FPLook.k[1] = Pitch < -0.249f ? -0.249f : (Pitch > 0.249f ? 0.249f : Pitch);
				// Yaw wraps instead of stopping: 0.9 plus 0.2 becomes 0.1. The added 2 keeps the
				// sum positive for a negative delta and disappears with the fraction.
				pCD->m_FPLook.k[2] = Frac01(pCD->m_FPLook.k[2] + d.k[2] + 2.0f);
			}
			Char_UpdateLook(_pChar, pCD, _pWClient, 0.0f);
		}
		break;
	case 3:
	case 4:
		// Kind 3 counts in first person and kind 4 outside it, so a move command for the other
		// view is not taken as input. In the payload 256 stands for 1.0.
		if ((V.m_Kind == 3) == bFirstPerson && !bLocked && V.m_Size == 6)
			pCD->m_ControlMove = CVec3Dfp32(fp32(ReadI16(V.m_pData)) / 256.0f, fp32(ReadI16(V.m_pData + 2)) / 256.0f,
				fp32(ReadI16(V.m_pData + 4)) / 256.0f);
		else
			pCD->m_MoveVector = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		if (bStolen)
			pCD->m_ControlMove = pCD->m_MoveVector = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		break;
	default:
		break;
	}
}

void CWObject_Character::OnPredictPress(CWObject_Client* _pChar, CWorld_Client* _pWClient)
{
	(void)_pWClient;
	CWO_Character_ClientData* pCD = GetClientData(_pChar);
	// A dead character keeps both words as they are.
	if (!pCD || !Char_IsAlive(_pChar))
		return;
	// The press handling of the anim graph reads the two words from the client data
	// through its callbacks; here the current word becomes the previous one.
	pCD->m_LastPressBits = pCD->m_PressBits;
}

bool CWObject_Character::Phys_ControlAffectsMovement(const CControlFrame& _Frame, int _Pos, CWObject_CoreData* _pChar,
	CWO_Character_ClientData* _pCD)
{
	// _Pos is a copy, so looking at the command does not consume it.
	CCmdView V;
	if (!_pCD || !ViewCmd(_Frame, _Pos, V))
		return false;
	switch (V.m_Kind)
	{
	case 1:
		// A repeated word with the same bits does not cut the frame into another move.
		return V.m_Size == 4 && ReadU32(V.m_pData) != _pCD->m_PressBits;
	case 2:
	{
		// The airborne tick count sits above bit 0. A value of 7 holds a count of 3, and from
		// there on turning the look no longer splits the move; a value of 5 holds 2 and still
		// does.
		if (V.m_Size != 6 || ((_pCD->m_Airborne >> 1) & 0x7FFF) >= 3)
			return false;
		CVec3Dfp32 d(fp32(ReadI16(V.m_pData)) / 65536.0f, fp32(ReadI16(V.m_pData + 2)) / 65536.0f,
			fp32(ReadI16(V.m_pData + 4)) / 65536.0f);
		if (InvertMouse())
			d.k[1] = -d.k[1];
		// The look command is tried out on a copy of the look used for movement. With the same
		// pitch limit, pushing further against it changes nothing: 0.249 plus 0.05 is 0.249 again,
		// so no move is needed.
		CVec3Dfp32 Look = _pCD->m_MoveLook;
		const fp32 Pitch = Look.k[1] + d.k[1];
		Look.k[1] = Pitch < -0.249f ? -0.249f : (Pitch > 0.249f ? 0.249f : Pitch);
		Look.k[2] += d.k[2];
		return Look.k[0] != _pCD->m_MoveLook.k[0] || Look.k[1] != _pCD->m_MoveLook.k[1] ||
			   Look.k[2] != _pCD->m_MoveLook.k[2];
	}
	case 4:
	{
		// A payload of the wrong size stands for no motion, which still affects a character whose
		// move vector is not zero.
		const CVec3Dfp32 Move = (V.m_Size == 6) ? CVec3Dfp32(fp32(ReadI16(V.m_pData)) / 256.0f,
													  fp32(ReadI16(V.m_pData + 2)) / 256.0f,
													  fp32(ReadI16(V.m_pData + 4)) / 256.0f)
												: CVec3Dfp32(0.0f, 0.0f, 0.0f);
		(void)_pChar;
		return Move.k[0] != _pCD->m_MoveVector.k[0] || Move.k[1] != _pCD->m_MoveVector.k[1] ||
			   Move.k[2] != _pCD->m_MoveVector.k[2];
	}
	default:
		return false;
	}
}
