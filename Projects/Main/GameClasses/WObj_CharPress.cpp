// The character's press handling: the button words become weapon, bow and special
// choices, use messages and HUD events, and short-lived entries of the input queue
// that the anim graph reads, so a button pressed just before the graph asks still
// counts.
#include "WObj_CharAnimGraph.h"

#include "MRTC_System.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "Wrpg/WRPGChar.h"

// ---------------------------------------------------------------------------------
// The input queue
// ---------------------------------------------------------------------------------
void CWO_Character_InputQueue::Push(fp32 _Time, fp32 _Timeout, int32 _Value)
{
	// A full ring gives up its oldest entry, so the newest press is always stored.
	if (m_nCount >= NUMENTRIES)
	{
		m_iHead = (m_iHead + 1) % NUMENTRIES;
		m_nCount = NUMENTRIES - 1;
	}
	if (m_nCount <= 0)
	{
		m_iHead = m_iTail = 0;
		m_nCount = 0;
	}
	m_lEntries[m_iTail] = CEntry{_Time, _Timeout, _Value};
	m_iTail = (m_iTail + 1) % NUMENTRIES;
	m_nCount++;
}

// Steps through the ring and returns -1 after the last entry. In a full ring the tail equals the
// head, so a walk from the head still visits every slot before it stops.
int CWO_Character_InputQueue::NextIndex(int _i) const
{
	if (m_nCount <= 0 || _i < 0)
		return -1;
	const int n = (_i + 1) % NUMENTRIES;
	return (n == m_iTail) ? -1 : n;
}

// Removes expired entries only from the front. One that expires behind a live entry cannot be cut
// out of the ring, so it is marked and stays until PopFirstLive reaches it or it becomes the
// front.
void CWO_Character_InputQueue::Refresh(fp32 _Time)
{
	int i = m_iHead;
	bool bLiveSeen = false;
	for (int nLeft = m_nCount; nLeft > 0 && m_nCount > 0; nLeft--)
	{
		CEntry& E = m_lEntries[i];
		// An entry pushed at 10.0 with a timeout of 0.5 is already expired at exactly 10.5.
		const bool bExpired = E.m_Time + E.m_Timeout <= _Time;
		const int iNext = (i + 1) % NUMENTRIES;
		if (!bLiveSeen)
		{
			if (bExpired)
			{
				m_iHead = iNext;
				m_nCount--;
			}
			else
				bLiveSeen = true;
		}
		else if (bExpired)
			E.m_Value |= EXPIRED;
		i = iNext;
		if (i == m_iTail)
			break;
	}
}

void CWO_Character_InputQueue::PopFirstLive()
{
	// Up to and including the first live entry.
	while (m_nCount > 0)
	{
		// Goes by the mark, not by the clock, so Refresh has to run first for the result to be up
		// to date. If no entry is live, this loop empties the queue.
		const bool bLive = !(m_lEntries[m_iHead].m_Value & EXPIRED);
		m_iHead = (m_iHead + 1) % NUMENTRIES;
		m_nCount--;
		if (bLive)
			break;
	}
	// Then the held expired entries behind it.
	while (m_nCount > 0 && (m_lEntries[m_iHead].m_Value & EXPIRED))
	{
		m_iHead = (m_iHead + 1) % NUMENTRIES;
		m_nCount--;
	}
}

// Compares the oldest entries in order with bit masks given as floats; sharing one bit is enough.
// The values 2 and 4 match a queue that starts with those two presses. An empty sequence matches.
bool CWO_Character_InputQueue::MatchSequence(const fp32* _pValues, int _nValues) const
{
	if (m_nCount < _nValues)
		return false;
	int i = m_iHead;
	for (int k = 0; k < _nValues; k++)
	{
		if (i < 0)
			return false;
		const fp32 v = _pValues[k];
		// Converting a float outside the int32 range is undefined, so such values, and NaN, become
		// 0, which matches no entry.
		const int32 Bits = (v >= -2147483648.0f && v < 2147483648.0f) ? int32(v) : 0;
		if (!(m_lEntries[i].m_Value & Bits))
			return false;
		i = NextIndex(i);
	}
	return true;
}

void CWO_Character_InputQueue::Consume(int _n)
{
	if (m_nCount <= 0 || _n <= 0)
		return;
	int i = m_iHead;
	int nSteps = 0;
	while (i != -1 && nSteps < _n)
	{
		PopFirstLive();
		// PopFirstLive moves only the head and the count, so the slot can still be read after its
		// entry has left the queue.
		const int32 v = m_lEntries[i].m_Value;
		if (!(m_nCount > 0 && (!(v & 1) || v == 1)))
			nSteps++;
		i = NextIndex(i);
	}
}

void CWO_Clientdata_Character_AnimGraph::RefreshInputQueue(const CWAGI_Context* _pContext)
{
	// This must be the same clock that stamps the entries in RefreshPress, or the timeouts mean
	// nothing.
	if (_pContext)
		m_InputQueue.Refresh(_pContext->m_GameTime.GetTime());
}

// ---------------------------------------------------------------------------------
// HUD events of the press handling
// ---------------------------------------------------------------------------------
void CWO_Clientdata_Character_AnimGraph::AddGuiEvent(int32 _Kind, int32 _Code)
{
	switch (_Kind)
	{
	case 0x2000:
		// Replaces the skill number with type and level: type 2 at level 3 gives 35, sent as
		// 0x2023. The power must therefore be selected before the event is added.
		if (_Code >= 13 && _Code <= 16)
			_Code = 16 * m_DivinePowers.GetPowerType() + m_DivinePowers.GetLevel();
		// The floating-point -1.0 picks the other overload; an integer there would call this
		// method again.
		AddGuiEvent(int32(_Code | 0x2000), -1.0);
		return;
	case 0x10000: AddGuiEvent(int32(0x10000), -1.0); return;
	case 0x20000:
	{
		CRPG_Object_Char* pRPG = GetRPGChar();
		// Checks four specials in a row, 13-16 or 9-12. Without an RPG character none is available
		// and the panel stays away.
		auto AnyAvailable = [pRPG](int _iFirst) {
			for (int i = _iFirst; i < _iFirst + 4; i++)
				if (pRPG && pRPG->IsSpecialAvailable(i))
					return true;
			return false;
		};
		if (_Code == HUDPANEL_DIVINE && !AnyAvailable(13))
			return;
		if (_Code == HUDPANEL_SPECIAL && !AnyAvailable(9))
			return;
		if (_Code == 768 && !(pRPG && pRPG->HasBow() && pRPG->HasArrows()))
			return;
		AddGuiEvent(int32(_Code | 0x20000), -1.0);
		return;
	}
	default: AddGuiEvent(int32(_Code | _Kind), -1.0); return;
	}
}

// ---------------------------------------------------------------------------------
// RefreshPress
// ---------------------------------------------------------------------------------
void CWO_Clientdata_Character_AnimGraph::RefreshPress(const CWAGI_Context* _pContext, uint32 _Current,
	uint32 _Previous)
{
	CWObject_CoreData* pChar = _pContext ? _pContext->m_pObj : nullptr;
	CWO_Character_ClientData* pCD = GetClientData();
	CRPG_Object_Char* pRPG = GetRPGChar();
	const uint32 a = _Current, b = _Previous;

	// 1. Nothing during a cutscene.
	if (pChar && (pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_CUTSCENE))
		return;
	// 2. A held modifier keeps its panel up, on every call.
	if (!m_PressLock)
	{
		if (a & 0x80)
			AddGuiEvent(0x20000, int32(HUDPANEL_DIVINE));
		else if (a & 0x40)
			AddGuiEvent(0x20000, int32(HUDPANEL_SPECIAL));
	}
	// 3. The changes.
	if (a == b)
		return;
	// Only the edges: a = 0x81 after b = 0x80 gives Pressed 0x1 and Released 0.
	const uint32 Pressed = a & ~b, Released = b & ~a;
	// Cleared at each change so that step 14 does not queue an earlier press again. Steps 8, 10
	// and 11 may set it in turn, and the last one to write wins.
	m_QueuedInput = 0;
	bool bReleasedModifier = false, bRefused = false;
	int Choice = 0;
	const int32 StateFlags = GetStateFlags(_pContext);
	const bool bBowState = (StateFlags & (STATEFLAGS_BOW0 | STATEFLAGS_BOW1)) != 0;
	const int CurrentWeapon = pRPG ? pRPG->GetCurrentWeaponType() : 0;

	// 4. The selected weapon starts as the one in the hands.
	if (pCD && pCD->m_SelectedWeapon.Get() == 0 && pRPG)
		pCD->m_SelectedWeapon = uint8(CurrentWeapon);
	const int Selected = pCD ? pCD->m_SelectedWeapon.Get() : 0;

	// 5. Weapon buttons.
	if (Pressed != 0xFFFF0000u && pRPG)
	{
		if ((Pressed & 0x4000) && pRPG->HasBow() && Selected != RPG_ITEMTYPE_BOW)
		{
			if (pRPG->HasArrows())
			{
				m_PressLock = 1;
				m_PressedButton = 0;
				m_LastWeapon = RPG_ITEMTYPE_BOW;
				// Remembers the weapon in the hands, which step 9 brings back when the bow is put
				// away.
				m_RestoreWeapon = uint8(CurrentWeapon);
				Choice = RPG_ITEMTYPE_BOW;
			}
			else
				bRefused = true;
		}
		// Tested after the bow branch, so a bow chosen just now, or still in use, shuts out the
		// other weapon buttons.
		if (m_LastWeapon != RPG_ITEMTYPE_BOW)
		{
			m_PressedButton = 0;
			if (bBowState && (Pressed & 0x4))
			{
				m_LastWeapon = m_RestoreWeapon;
				m_PressLock = 0;
				Choice = m_RestoreWeapon;
			}
			else
			{
				static const uint32 s_lBits[3] = {0x8000, 0x10000, 0x20000};
				static const int s_lTypes[3] = {RPG_ITEMTYPE_SWORD, RPG_ITEMTYPE_MACE, RPG_ITEMTYPE_AXE};
				// There is no break: with several buttons pressed at once the last usable one
				// wins, so sword and axe together give the axe.
				for (int k = 0; k < 3; k++)
					if ((Pressed & s_lBits[k]) && pRPG->FindWeaponOfType(s_lTypes[k]) && Selected != s_lTypes[k])
					{
						m_LastWeapon = m_RestoreWeapon = uint8(s_lTypes[k]);
						Choice = s_lTypes[k];
						m_PressLock = 0;
					}
			}
		}
	}

	// 6. The use button.
	if (pChar && _pContext->m_pWPhysState && ((Pressed | Released) & 0x8))
	{
		const int32 Msg = (Pressed & 0x8) ? int32(OBJMSG_CHAR_USE) : int32(OBJMSG_CHAR_USERELEASE);
		_pContext->m_pWPhysState->Phys_Message_SendToObject(CWObject_Message(Msg, 0, 0, -1), pChar->m_iObject);
	}

	// 7. The modifiers, unless the bow holds them.
	if (!m_PressLock)
	{
		m_DivineModifier = (a & 0x80) ? 1 : 0;
		// Stays false while the press lock is on, so letting go of the modifier then does not set
		// off a power in step 13.
		bReleasedModifier = (Released & 0x80) != 0;
		m_SpecialModifier = (a & 0x40) ? 1 : 0;
		m_Button4Held = (a & 0x4) ? 1 : 0;
	}

	// 8. An input state queues the action buttons, or takes the bow.
	if (StateFlags & STATEFLAGS_INPUT)
	{
		if ((Pressed & 0x800) && pRPG && pRPG->HasBow())
		{
			// Arrows are demanded only of a player's character; others may take the bow without
			// them.
			if (!CWObject_Character::IsPlayerObject(pChar) || pRPG->HasArrows())
			{
				m_PressLock = 1;
				m_LastWeapon = RPG_ITEMTYPE_BOW;
				m_RestoreWeapon = uint8(CurrentWeapon);
			}
			else
				bRefused = true;
		}
		else if (Pressed & 0x1)
			m_QueuedInput = 2;
		else if (Pressed & 0x2)
			m_QueuedInput = 4;
	}
	else
		m_PressedButton = 0;

	// 9. A bow state: the bow button returns to the weapon, the fire buttons are held.
	if (bBowState)
	{
		// Comes after step 8, so if both states are set, the bow taken there is put back here.
		if (Pressed & 0x800)
		{
			m_LastWeapon = m_RestoreWeapon;
			m_PressLock = 0;
			Choice = m_RestoreWeapon;
		}
		else if (m_LastWeapon == 0 || m_LastWeapon == RPG_ITEMTYPE_BOW)
			m_PressedButton = (a & (0x1 | 0x80)) ? 1 : 0;
		if (pRPG && pRPG->GetNumArrows() <= 1)
			bRefused = true;
	}

	// 10. Divine powers: the first pressed action button of the held modifier chooses
	// its power; a level that rose pulses and tells the HUD.
	if (m_DivineModifier)
	{
		int Power = 0;
		if (Pressed & 0x2)
			Power = CDivinePowers::POWER_HEALING;
		else if (Pressed & 0x4)
			Power = CDivinePowers::POWER_AURA;
		else if (Pressed & 0x1)
			Power = CDivinePowers::POWER_SHOCKWAVE;
		else if (Pressed & 0x8)
			Power = CDivinePowers::POWER_BOLTS;
		if (Power && m_DivinePowers.SelectPower(Power, pRPG))
		{
			if (Power == CDivinePowers::POWER_HEALING || Power == CDivinePowers::POWER_AURA)
				m_QueuedInput = 0;
			else if (Power == CDivinePowers::POWER_SHOCKWAVE)
				m_Button4Held = 0;
			m_DivinePowers.LevelPulse(_pContext, this, pRPG);
			AddGuiEvent(0x2000, int32(CDivinePowers::SKILL_BASE + Power));
		}
	}
	else if (bReleasedModifier)
		AddGuiEvent(0x2000, int32(0));

	// 11. Specials.
	if (m_SpecialModifier && pRPG)
	{
		// Step 8 may already have queued the plain action for the same button. An allowed special
		// overwrites it; a refused one leaves it, so the button then acts as usual.
		int n = 0;
		if ((Pressed & 0x1) && pRPG->CanUseSpecial(9))
		{
			m_QueuedInput = 8;
			n = 9;
		}
		else if ((Pressed & 0x2) && pRPG->CanUseSpecial(10))
		{
			m_QueuedInput = 16;
			n = 10;
		}
		else if ((Pressed & 0x4) && pRPG->CanUseSpecial(11))
		{
			// Step 7 marked this same button as held; the special uses up the press.
			m_Button4Held = 0;
			m_QueuedInput = 32;
			n = 11;
		}
		else if ((Pressed & 0x8) && pRPG->CanUseSpecial(12))
		{
			m_QueuedInput = 64;
			n = 12;
		}
		if (n)
			AddGuiEvent(0x2000, int32(n));
	}

	// 12. The weapon panel.
	m_WeaponChangePending = 0;
	// At most one panel event results from this chain. A weapon change comes first, then a choice
	// or the lock, and a refusal shows only when neither applies.
	if (StateFlags & STATEFLAGS_WEAPONCHANGE)
	{
		m_WeaponChangePending = 1;
		AddGuiEvent(0x20000, int32(HUDPANEL_DIVINE));
	}
	else if (Choice != 0 || m_PressLock)
		AddGuiEvent(0x20000, int32(Choice | 0x600));
	else if (bRefused)
		AddGuiEvent(0x10000, int32(0));
	else if (!m_DivineModifier && !m_SpecialModifier && m_HudPanelMode != HUDPANEL_NONE)
		AddGuiEvent(int32(0x20100), -1.0);

	// 13. Releasing the divine modifier sets a chosen power off.
	if (bReleasedModifier && m_DivinePowers.GetLevel() > 0)
		m_DivinePowers.Activate();

	// 14. The queued input, then the stick's target.
	if (m_QueuedInput != 0 && _pContext)
		m_InputQueue.Push(_pContext->m_GameTime.GetTime(), GetInputTimeout(), int32(m_QueuedInput));
	// Reached only when the buttons changed, as step 3 returns otherwise. A centred stick leaves
	// the target alone.
	if (CWObject_Character::IsPlayerObject(pChar) && (m_MoveInputX != 0.0f || m_MoveInputY != 0.0f))
		SelectTarget(_pContext, m_MoveInputX, m_MoveInputY);
}
