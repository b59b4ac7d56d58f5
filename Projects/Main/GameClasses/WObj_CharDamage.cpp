// The character's side of combat on the server: a damage record or a shockwave is
// received, filtered (immunity, god mode, blocking and shield wear, damage tolerance,
// the game mode's and the AI's adjustments), applied to the RPG character, reported
// (damage text, rumble, blood effect, hit response of the anim graph), and the
// character dies: the death handling of the RPG character, the drop, the kill reward,
// the switch to a corpse and the count of remaining enemies.
#include "WObj_Char.h"

#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WDamageMsg.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharAnimGraph.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGItem.h"

#include <algorithm>

namespace
{
enum
{
	// Damage records: the sender's flags word (m_Attack) and the receiver's result
	// word (m_Reserved).
	DAMAGEFLAGS_UNBLOCKABLE = 0x8000,
	// Contains the 0x8000 bit, so a shockwave also counts as unblockable.
	DAMAGEFLAGS_SHOCKWAVE = 0xE004,
	RESULT_DIVINE = 0x01,
	RESULT_BLOCKED = 0x02,
	RESULT_KILLED = 0x04,
	RESULT_KNOCKEDONGROUND = 0x08,
	RESULT_KNOCKEDONKNEE = 0x10,
	// Set by the sender and only read here. A silent hit shows no effect, knocks nobody down and
	// gets no hit response, and a silent kill makes the corpse at once.
	RESULT_SILENT = 0x20,
	KIND_UNTOUCHABLE = 19, // the kind byte of a hit that no response or block answers
	UNBLOCKABLE_DAMAGE = 10000,

	RESPONSE_IMMUNE = 9,
	RESPONSE_STATEIMMUNE = 10,
	RESPONSE_DIVINEAURA = 11,

	STATEFLAGS_BLOCKING = 0x20,
	STATEFLAGS_DAMAGEIMMUNE = 0x200,
	ITEMFLAGS_CANBLOCK = 0x20,

	CHARFLAGS_GODMODE = 0x200,
	CHARFLAGS_STUNNED = 0x10000,
	CHARFLAGS_DYING = 0x8000000,

	OBJMSG_AI_BLOCKED = 0x6002,
	OBJMSG_GAME_ADJUSTDAMAGE = 0x133,
	OBJMSG_GAME_PLAYERCORPSE = 0x145,
	OBJMSG_GAME_CHARCORPSE = 0x146,
	OBJMSG_CHAR_ADDMANA = 0x1016,
	OBJMSG_CHAR_RUMBLE = 0x101A,
	OBJMSG_CHAR_SHOWITEMMODELS = 0x104B,
	OBJMSG_CHAR_SETTARGET = 0x105E,
	OBJMSG_PICKUP_SETITEM = 0x2002,
	OBJMSG_PICKUP_ADDMESSAGE = 0x2003,

	CORPSE_IDLECOUNTDOWN = 30,
};

// The response groups the anim graph reads as "downed".
bool IsDownedState(int32 _StateFlags)
{
	// The whole word is compared, not single bits: 0x141000 is downed, but 0x141020, the same with
	// the blocking bit, is not.
	return _StateFlags == 0x141000 || _StateFlags == 0x142000 || _StateFlags == 0x181000 || _StateFlags == 0x182000;
}
} // namespace

// The character's own object comes first, the one held by the client data second. The result can
// be null, so callers test it.
CRPG_Object_Char* CWObject_Character::Char_GetRPGChar()
{
	if (CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get()))
		return pRPG;
	CWO_Character_ClientData* pCD = GetClientData(this);
	return pCD ? dynamic_cast<CRPG_Object_Char*>(pCD->GetRPGObject()) : nullptr;
}

CWAGI_Context CWObject_Character::Char_GetAGContext()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	const CFixedTime Now = pCD ? pCD->m_GameTime : CFixedTime(0.0f);
	const CFixedTime Scaled = pCD ? pCD->GetScaledTime(Now) : Now;
	// Without a server the tick length falls back to 0.05 s, that is 20 ticks a second, the rate
	// Char_BecomeCorpse also counts with.
	return CWAGI_Context(this, m_pWServer, Scaled, m_pWServer ? m_pWServer->GetGameTickTime() : 0.05f);
}

int32 CWObject_Character::Char_GetStateFlags()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 0;
	// Without client data the answer above is 0, which callers read as neither blocking, immune
	// nor downed.
	const CWAGI_Context Context = Char_GetAGContext();
	return pCD->GetStateFlags(&Context);
}

bool CWObject_Character::Char_IsDowned() { return IsDownedState(Char_GetStateFlags()); }

int CWObject_Character::ApplyDamageTolerance(const CWO_DamageMsg& _Damage) const
{
	// The record's damage is 16 bits, unsigned: a hit past 32767 counts in full.
	const int Damage = int(uint16(_Damage.m_Damage));
	// One shared type bit is enough, and the factor applies once however many match. The fraction
	// is cut off: 15 damage at a factor of 0.5 becomes 7.
	if (m_DamageToleranceMask & _Damage.m_DamageType)
		return int(fp32(Damage) * m_DamageToleranceFactor);
	return Damage;
}

mint CWObject_Character::PerformRumble(int _iPlayerObj, const CStr& _Envelope)
{
	if (!m_pWServer)
		return 0;
	CWObject_Message Msg(OBJMSG_CHAR_RUMBLE, 0, 0, int16(m_iObject));
	Msg.m_pData = const_cast<char*>(_Envelope.Str());
	// The length includes the terminating zero, so the receiver gets a complete string.
	Msg.m_DataSize = _Envelope.Len() + 1;
	return m_pWServer->Message_SendToObject(Msg, _iPlayerObj);
}

int CWObject_Character::Char_Stun()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (pCD)
		pCD->m_CharFlags = pCD->m_CharFlags.Get() | uint32(CHARFLAGS_STUNNED);
	return 1;
}

// The damage text of a hit, as the player or the console reads it.
CStr CWObject_Character::Char_DamageText(int _Damage, int _iSender)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	const bool bPlayerObj = IsPlayerObject(this);
	CStr Text = bPlayerObj ? CStr("You took ") : CStr("%s took ", m_Name);
	Text = Text + CStr("%d damage", _Damage);
	// The attacker is named only when the victim is a player's object; other victims are named
	// themselves.
	CWObject* pSender = (bPlayerObj && m_pWServer && _iSender > 0) ? m_pWServer->Object_Get(_iSender) : nullptr;
	if (pSender)
		Text = Text + CStr(" from %s", pSender->m_Name);
	// The share of maximum health, not of what is left: 30 damage against a maximum of 120 reads
	// "(25.0)". It is capped at 100 and stays 0 without an RPG object.
	fp32 Percent = 0.0f;
	if (pRPG && pRPG->Health().m_Max > 0.0f)
		Percent = std::min(100.0f, fp32(_Damage) * 100.0f / pRPG->Health().m_Max);
	return Text + CStr(" (%.1f)", Percent);
}

// Runs a hit through its filters in a fixed order, each working on the local Damage, and only then
// touches health. The record is also the reply: m_Answer tells how the surface responded,
// m_Reserved collects result bits, and m_Damage is overwritten at the very end with the amount
// returned. Until then it holds the sender's full value, which several steps rely on.
int CWObject_Character::Physics_Damage(CWO_DamageMsg& _Damage, int _iSender)
{
	MRTC_ProfileScope Scope("CWObject_Character::Physics_Damage", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || (m_StateFlags & STATEFLAGS_WAITSPAWN) || !m_pWServer)
		return 0;
	m_DirtyMask |= DIRTY_CLIENTFLAGS;
	if (m_ClientFlags & CLIENTFLAGS_DEAD)
		return 0;

	const CWAGI_Context Context = Char_GetAGContext();
	const int32 StateFlags = pCD->GetStateFlags(&Context);
	// A state that takes no damage answers with its own response and nothing changes.
	if (StateFlags & STATEFLAGS_DAMAGEIMMUNE)
	{
		_Damage.m_Answer = RESPONSE_STATEIMMUNE;
		return 0;
	}

	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	const uint32 CharFlags = pCD->m_CharFlags.Get();
	const bool bGodMode = (CharFlags & CHARFLAGS_GODMODE) != 0;
	const bool bDowned = IsDownedState(StateFlags);
	const bool bSilent = (_Damage.m_Reserved & RESULT_SILENT) != 0;
	// God mode zeroes the damage here but does not end the call, so blocking, the hit response and
	// the AI's notice still take place.
	int Damage = bGodMode ? 0 : int(uint16(_Damage.m_Damage));

	// The frame of the hit: its X axis the splatter or force direction.
	bool bHitFrame = false;
	CMat4Dfp32 HitFrame;
	HitFrame.Unit();
	if (_Damage.m_Flags & CWO_DamageMsg::FLAGS_POSITION)
	{
		// A splatter direction wins over a force, and the world's X axis serves when there is
		// neither. Without FLAGS_POSITION no frame is built, and the blood effect is skipped
		// later.
		CVec3Dfp32 x(1.0f, 0.0f, 0.0f);
		if (_Damage.m_Flags & CWO_DamageMsg::FLAGS_SPLATTER)
			x = _Damage.m_SplatterDir;
		else if (_Damage.m_Flags & CWO_DamageMsg::FLAGS_FORCE)
			x = _Damage.m_Force;
		// A vector of no length cannot be normalised, so it is replaced first.
		if (x.LengthSqr() <= 0.0f)
			x = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		x.Normalize();
		CVec3Dfp32 y, z;
		CVec3Dfp32(0.0f, 0.0f, 1.0f).CrossProduct(x, y);
		// For a vertical direction the cross product with the up axis vanishes. A hit straight
		// down, x = (0, 0, -1), therefore takes (0, 1, 0) as its y, which is still at right angles
		// to x.
		if (y.LengthSqr() <= 0.0f)
			y = CVec3Dfp32(0.0f, 1.0f, 0.0f);
		y.Normalize();
		x.CrossProduct(y, z);
		HitFrame.SetRow(0, x);
		HitFrame.SetRow(1, y);
		HitFrame.SetRow(2, z);
		HitFrame.SetRow(3, _Damage.m_Position);
		bHitFrame = true;
	}

	// The default answer; the aura, immunity and block branches below overwrite it.
	_Damage.m_Answer = m_HitMaterial;

	// The divine aura swallows the hit whole: no immunity, block or tolerance applies.
	if (pCD->m_DivinePowers.HasDivineAura(&Context))
	{
		pCD->m_DivinePowers.AbsorbHit(&Context, pRPG, bHitFrame ? &HitFrame : nullptr);
		_Damage.m_Reserved |= RESULT_DIVINE;
		_Damage.m_Answer = RESPONSE_DIVINEAURA;
		Damage = 0;
	}
	else if (m_bImmune || _Damage.m_HitLocation == KIND_UNTOUCHABLE)
	{
		_Damage.m_Answer = RESPONSE_IMMUNE;
		_Damage.m_Reserved |= RESULT_BLOCKED;
		Damage = 0;
	}
	else
	{
		// The item that blocks: the off hand's when it can, else the weapon's.
		CRPG_Object_Item* pBlocker = nullptr;
		try
		{
			if (pRPG)
			{
				CRPG_Object_Item* pOffHand = pRPG->GetEquippedItem(1);
				CRPG_Object_Item* pWeapon = pRPG->GetEquippedItem(0);
				if (pOffHand && (pOffHand->GetFlags() & ITEMFLAGS_CANBLOCK))
					pBlocker = pOffHand;
				else if (pWeapon && (pWeapon->GetFlags() & ITEMFLAGS_CANBLOCK))
					pBlocker = pWeapon;
			}
		}
		catch (const CCException&)
		{
			MRTC_AssertReport("Something went wrong");
			pBlocker = nullptr;
		}
		// Both are needed: an item that can block and an animation state that is blocking right
		// now.
		if (pBlocker && (StateFlags & STATEFLAGS_BLOCKING))
		{
			// Judged by the record's own damage, not the local value. A hit of 12000 breaks the
			// block without the flag, even when god mode has already zeroed Damage.
			const bool bUnblockable =
				(_Damage.m_Attack & DAMAGEFLAGS_UNBLOCKABLE) || int(uint16(_Damage.m_Damage)) >= UNBLOCKABLE_DAMAGE;
			if (!bUnblockable)
			{
				if (bHitFrame)
					pBlocker->OnBlock(pRPG, &HitFrame, m_iObject);
				// An item with a material of its own answers with it; -1 means it has none and the
				// immune response stands in.
				_Damage.m_Answer = pBlocker->m_HitMaterial > -1 ? pBlocker->m_HitMaterial : int32(RESPONSE_IMMUNE);
				// pRPG cannot be null here, since pBlocker was taken from it.
				pRPG->OnBlock(_iSender);
				if (m_spAI)
					m_spAI->OnMessage(CWObject_Message(OBJMSG_AI_BLOCKED, _iSender, 0, int16(m_iObject)));
				if (!IsBot())
					PerformRumble(m_iObject, m_lRumbleEnvelopes[0]);
			}
			// The shield wears whether or not it held; an arrow does not wear it.
			if (!(_Damage.m_DamageType & DAMAGETYPE_SNIPER))
				pRPG->DamageItem(pBlocker, _Damage, m_iObject);
			if (!bUnblockable)
			{
				_Damage.m_Reserved |= RESULT_BLOCKED;
				Damage = 0;
			}
		}
	}

	// Damage tolerance of the damage types, then the game mode's word on it.
	{
		CWO_DamageMsg Tolerance = _Damage;
		// A copy carries the filtered amount, so the record keeps its original. The casts preserve
		// the 16 bits: 40000 is stored as -25536 and read back as 40000.
		Tolerance.m_Damage = int16(uint16(Damage));
		if (Damage > 0)
			Damage = ApplyDamageTolerance(Tolerance);
	}
	if (Damage > 0)
	{
		const int iGame = m_pWServer->Game_GetObjectIndex();
		if (iGame > 0)
		{
			// Type and damage share one parameter, the type in the upper 16 bits: type 2 with 50
			// damage is 0x00020032. The low 16 bits of the reply replace the damage, so a reply of
			// 0 cancels the hit.
			const mint Answer = m_pWServer->Message_SendToObject(
				CWObject_Message(OBJMSG_GAME_ADJUSTDAMAGE, pCD->m_iPlayer, int32((uint32(_Damage.m_DamageType) << 16) | uint32(Damage & 0xFFFF)),
					int16(_iSender)),
				iGame);
			Damage = int(uint16(Answer));
		}
	}
	if (m_bImmune)
		Damage = 0;

	// A bot's AI notes the hit and holds its health at its immortality floor.
	const bool bBot = IsBot();
	if (bBot && m_spAI)
	{
		// The AI hears of the hit even when nothing is left of it, and before the floor below
		// reduces it.
		m_spAI->OnMessage(CWObject_Message(OBJMSG_GAME_ADJUSTDAMAGE, Damage, _Damage.m_DamageType, int16(_iSender)));
		const int Immortal = m_spAI->m_bImmortal;
		// m_bImmortal is a health floor, not just a switch. With a floor of 10 and health at 25, a
		// hit of 40 is cut to 15; at 10 or less the hit does nothing. Cutting off the fraction can
		// only leave more health than the floor.
		if (Immortal >= 1 && pRPG)
		{
			const fp32 Health = pRPG->Health().m_Value;
			if (Health <= fp32(Immortal))
				Damage = 0;
			else if (Health - fp32(Damage) < fp32(Immortal))
				Damage = int(Health - fp32(Immortal));
		}
	}

	if (Damage > 0)
	{
		// A player without a target gets the attacker as one, provided the attacker is a
		// character.
		if (!bBot && pCD->m_iCurTarget <= 0 && IsCharacter(m_pWServer, _iSender))
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SETTARGET, _iSender, 0, int16(m_iObject)), m_iObject);
		// The text contains object names, so it is quoted before it becomes part of a console
		// command.
		if (m_bDisplayDamage)
			Char_ConExecute(CStr("clntscrmsg ") + Char_QuoteConsoleText(Char_DamageText(Damage, _iSender)) + CStr(",5.0"));
		if (pRPG)
			pRPG->ReceiveDamage(Damage, _Damage.m_DamageType, m_iObject);
		if (!bBot)
			PerformRumble(m_iObject, m_lRumbleEnvelopes[2]);
		if (!bSilent)
		{
			// Entry 0 is used with blood on, entry 5 with it off. An effect named by the hit
			// itself replaces either.
			const int Blood = std::clamp(Char_GetOptionValue("GAME_BLOOD", 1), 0, 1);
			const char* pEffect = m_lDamageEffects[Blood ? 0 : 5].Str();
			if (_Damage.m_pDamageEffect && _Damage.m_pDamageEffect[0])
				pEffect = _Damage.m_pDamageEffect;
			if (pEffect && pEffect[0] && bHitFrame)
			{
				try
				{
					m_pWServer->Object_Create(pEffect, HitFrame, m_iObject);
				}
				catch (const CCException&)
				{
					// The effect is skipped; the hit itself goes on.
				}
			}
		}
	}

	// What the hit left of the health.
	const fp32 HealthPercent =
		(pRPG && pRPG->Health().m_Max > 0.0f) ? pRPG->Health().m_Value / pRPG->Health().m_Max * 100.0f : 100.0f;
	// The percentage is read after ReceiveDamage, so it already includes this hit. Without an RPG
	// object it is 100, and lack of health cannot kill.
	bool bKill = false;
	if (HealthPercent <= 0.0f)
	{
		// A kill by this damage type earns no mana. The gift has to be cleared before Char_Die
		// pays it out.
		if (_Damage.m_DamageType & DAMAGETYPE_UNBLOCKABLE)
			m_ManaGift = 0;
		bKill = true;
	}
	else if (bDowned && !bSilent)
		bKill = true;
	else if (!bSilent)
	{
		// The lower stage is tested first. With limits of 10 and 30, 8% health sends the character
		// to the ground and 25% to the knee, the latter only while m_bKneeRecovered is not set.
		// Just the result bits are set here; OnHit receives them below.
		if (HealthPercent <= m_KnockedOnGroundPercent && !bDowned)
			_Damage.m_Reserved |= RESULT_KNOCKEDONGROUND;
		else if (HealthPercent <= m_KnockedOnKneePercent && !bDowned && !m_bKneeRecovered)
			_Damage.m_Reserved |= RESULT_KNOCKEDONKNEE;
	}

	if (bKill)
	{
		// In god mode a would-be death refills the health instead.
		if (bGodMode)
		{
			if (pRPG)
				pRPG->RestoreHealth();
		}
		else
		{
			// Finishing off a downed character pays a quarter more, so a gift of 40 becomes 50.
			// This too must come before Char_Die.
			if (bDowned)
				m_ManaGift = int32(fp32(m_ManaGift) * 1.25f);
			Char_Die(_Damage.m_DamageType, _iSender);
			// A silent hit skips OnHit, so no death response is started and the corpse is made
			// directly.
			if (bSilent)
				Char_BecomeCorpse();
			_Damage.m_Reserved |= RESULT_KILLED;
		}
	}

	if (!m_bImmune && !bSilent && _Damage.m_HitLocation != KIND_UNTOUCHABLE && m_pWServer->Object_Get(m_iObject) == this)
	{
		// Copied only now, so that the response sees the final result bits. The damage is capped
		// at 32767 here to stay positive in the signed field, while the record returned to the
		// sender keeps the full 16-bit pattern.
		CWO_DamageMsg Applied = _Damage;
		Applied.m_Damage = int16(std::min(Damage, 0x7FFF));
		pCD->OnHit(Applied, &Context, _iSender);
	}
	_Damage.m_Damage = int16(uint16(Damage));
	return int(uint16(Damage));
}

int CWObject_Character::Physics_Shockwave(const CWO_ShockwaveMsg& _Shock, int _iSender)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if ((m_StateFlags & STATEFLAGS_WAITSPAWN) || !pCD || m_bImmune || !m_pWServer)
		return 0;
	// m_PhysHeight is half the height: a value of 36 gives a body 72 high with its centre 36 above
	// the linked position.
	const fp32 Height = fp32(pCD->m_PhysHeight.Get()) * 2.0f;
	CVec3Dfp32 Centre = m_LinkedPos.GetRow(3);
	Centre.k[2] += Height * 0.5f;
	CWO_DamageMsg Damage;
	// The factor is the square root of two, so the radius reaches the corners of a square
	// extending m_PhysWidth to each side: 16 becomes about 22.6. A false result means the
	// shockwave does not hit this character.
	if (!_Shock.GetTracedDamage(m_iObject, Centre, fp32(pCD->m_PhysWidth.Get()) * 1.4142135623731f, Height, m_pWServer,
			Damage))
		return 0;
	Damage.m_Attack = DAMAGEFLAGS_SHOCKWAVE;
	for (int i = 0; i < 3; i++)
		Damage.m_liResponseID[i] = _Shock.m_liID[i];
	// From here it is an ordinary hit, with tolerance, immunity and the game mode all applied.
	return Physics_Damage(Damage, _iSender);
}

// Kills without passing the filters of Physics_Damage, so immunity, god mode and an AI's health
// floor do not prevent it. A character cannot be its own killer here. The result is 1 even when
// Char_Die finds the character already dying.
int CWObject_Character::Physics_Kill(int _DamageType, int _iKiller)
{
	if (_iKiller == m_iObject)
		return 0;
	if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
		pRPG->RestoreHealth();
	Char_Die(_DamageType, _iKiller);
	return 1;
}

// Starts the death but does not make the corpse: it pays out, drops and finally sets
// CHARFLAGS_DYING, while CLIENTFLAGS_DEAD is left to Char_BecomeCorpse. Either flag turns a
// further call away.
void CWObject_Character::Char_Die(int _DamageType, int _iKiller)
{
	MRTC_ProfileScope Scope("CWObject_Character::Char_Die", "Character");
	(void)_DamageType;
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer || (m_ClientFlags & CLIENTFLAGS_DEAD) || (pCD->m_CharFlags.Get() & CHARFLAGS_DYING))
		return;
	// Kept in a local because the calls below can run other objects' code, after which the index
	// is used to ask whether this object still exists.
	const int iSelf = m_iObject;
	if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
		pRPG->OnCharDeath(iSelf);

	// The drop: a pickup carrying the item and the messages it sends when taken.
	if (m_spDropItem)
	{
		CMat4Dfp32 Pos = m_LinkedPos;
		CVec3Dfp32 p = Pos.GetRow(3);
		p.k[2] += 16.0f;
		Pos.SetRow(3, p);
		const int iPickup = m_pWServer->Object_Create("pickup_large", Pos, iSelf);
		if (iPickup > 0)
		{
			// The item is handed over first, then the messages one by one in list order. If the
			// pickup could not be created, both are skipped.
			CWObject_Message Item(OBJMSG_PICKUP_SETITEM, 0, 1, int16(iSelf));
			Item.m_pData = m_spDropItem.Get();
			m_pWServer->Message_SendToObject(Item, iPickup);
			for (int i = 0; i < m_lPickupMessages.Len(); i++)
			{
				CWObject_Message Add(OBJMSG_PICKUP_ADDMESSAGE, 0, 0, int16(iSelf));
				Add.m_pData = &m_lPickupMessages[i];
				Add.m_DataSize = int32(sizeof(CWO_SimpleMessage));
				m_pWServer->Message_SendToObject(Add, iPickup);
			}
		}
	}
	// Creating the pickup and messaging it may have removed this character, in which case its
	// members must not be touched any more.
	if (m_pWServer->Object_Get(iSelf) != this)
		return;

	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SHOWITEMMODELS, 0, 0, int16(iSelf)), iSelf);
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SHOWITEMMODELS, 1, 0, int16(iSelf)), iSelf);
	if (m_DeathEffect.Len() > 0)
		m_pWServer->Object_Create(m_DeathEffect.Str(), m_LinkedPos, iSelf);
	if (m_bHideWhenDead)
	{
		m_ClientFlags |= CLIENTFLAGS_NOCLIP;
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
	}
	// Physics_Damage has already raised or cleared m_ManaGift by now. An unknown killer, 0 or
	// below, earns nothing, yet the death dialogue below still starts; only a death by its own
	// hand suppresses that.
	if (_iKiller > 0 && _iKiller != iSelf)
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_ADDMANA, m_ManaGift, 0, int16(iSelf)), _iKiller);
	if (_iKiller != iSelf)
		StartDialogue(m_DeathDialogue);
	pCD->m_CharFlags = pCD->m_CharFlags.Get() | uint32(CHARFLAGS_DYING);
	// Needed for Physics_Kill, which refills the RPG character's health just before coming here.
	if (pCD->m_Health.Get() != 0)
		pCD->m_Health = 0;
}

void CWObject_Character::Char_BecomeCorpse()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	// A corpse is made once: the game mode counts each one.
	if (!pCD || !m_pWServer || (m_ClientFlags & CLIENTFLAGS_DEAD))
		return;
	const int iSelf = m_iObject;
	Char_SetPhysics(this, m_pWServer, m_pWServer, CHAR_PHYS_DEAD);
	// The change of physics can cost the character its place in the world, so this is checked
	// before anything is marked or counted.
	if (m_pWServer->Object_Get(iSelf) != this)
		return;
	// From here on Physics_Damage returns 0 for this character, and a second call of this method
	// stops at its first test.
	m_ClientFlags |= CLIENTFLAGS_DEAD;
	m_DirtyMask |= DIRTY_CLIENTFLAGS;

	if (IsBot() && !(m_StateFlags & STATEFLAGS_KEEPBODY))
	{
		// The duration is in seconds at 20 ticks each: 5.0 ends 100 ticks from now. Bots flagged
		// to keep their body, and players, get no end time.
		const int32 End = pCD->m_GameTick + int32(pCD->m_CountdownDuration.Get() * 20.0f);
		if (pCD->m_CountdownEnd.Get() != End)
			pCD->m_CountdownEnd = End;
	}
	m_IdleCountdown = CORPSE_IDLECOUNTDOWN;
	m_iAnim1 = 0;
	m_iAnim2 = 0;

	const int iGame = m_pWServer->Game_GetObjectIndex();
	if (IsPlayer())
	{
		if (iGame > 0)
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_PLAYERCORPSE, 0, 0, int16(iSelf)), iGame);
	}
	else
	{
		// The enemy count is kept even when there is no game object to notify.
		Char_CountEnemyOut();
		if (iGame > 0)
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_CHARCORPSE, 0, 0, int16(iSelf)), iGame);
	}
}
