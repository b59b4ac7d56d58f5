// The spectator classes: registration and handlers, the server tick, the key
// finishing they skip or replace, and the intermission camera.
#include "CharClientTestSupport.h"

#include "WObj_Onlooker.h"

#include <gtest/gtest.h>

// A spectator whose control pump answers as the test says.
class CWObject_TestSpectatorPump : public CWObject_Spectator
{
	MRTC_DECLARE_WOBJECT;

public:
	// One answer shared by every instance, kept in a function static that starts as true. It
	// outlives a test, so a test that sets it to false has to set it back.
	static bool& PumpAnswer()
	{
		static bool s_bAnswer = true;
		return s_bAnswer;
	}
	int m_nPumps = 0;
	// Counts the call before answering, so a test can tell a pump that failed from one that was
	// never called.
	bool OnPumpControl() override
	{
		m_nPumps++;
		return PumpAnswer();
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestSpectatorPump, CWObject_Spectator);

namespace
{
typedef CWObject_Character C;

class Spectator : public NCharClientTest::CharClient
{
};
} // namespace

// Compares the runtime class records directly: names, parents and the addresses of the client
// handlers. A handler that a class does not replace must hold the same address as its parent's.
TEST_F(Spectator, BothClassesAreRegisteredBelowTheCharacter)
{
	MRTC_RuntimeClass_WObject* pWatcher = &CWObject_Spectator::m_RuntimeClass;
	MRTC_RuntimeClass_WObject* pInter = &CWObject_SpectatorIntermission::m_RuntimeClass;
	MRTC_RuntimeClass_WObject* pChar = &CWObject_Character::m_RuntimeClass;
	EXPECT_STREQ(pWatcher->m_ClassName, "CWObject_Spectator");
	EXPECT_STREQ(pInter->m_ClassName, "CWObject_SpectatorIntermission");
	EXPECT_EQ(pWatcher->m_pParent, pChar);
	EXPECT_EQ(pInter->m_pParent, pWatcher);
	// Equal sizes mean that the spectator adds no data members to the character.
	EXPECT_EQ(pWatcher->m_ClassSize, pChar->m_ClassSize);
	// Their own client refresh does nothing; the intermission camera is its own; every
	// other handler is the character's.
	EXPECT_EQ(pWatcher->m_pfnOnClientRefresh, &CWObject_Spectator::OnClientRefresh);
	// The intermission class has no refresh of its own and takes over the spectator's, not the
	// character's.
	EXPECT_EQ(pInter->m_pfnOnClientRefresh, &CWObject_Spectator::OnClientRefresh);
	EXPECT_NE(pWatcher->m_pfnOnClientRefresh, pChar->m_pfnOnClientRefresh);
	EXPECT_EQ(pWatcher->m_pfnOnClientMessage, pChar->m_pfnOnClientMessage);
	EXPECT_EQ(pInter->m_pfnOnClientMessage, &CWObject_SpectatorIntermission::OnClientMessage);
	for (MRTC_RuntimeClass_WObject* p : {pWatcher, pInter})
	{
		EXPECT_EQ(p->m_pfnOnClientRender, pChar->m_pfnOnClientRender);
		EXPECT_EQ(p->m_pfnOnClientPredict, pChar->m_pfnOnClientPredict);
		EXPECT_EQ(p->m_pfnOnClientNetMsg, pChar->m_pfnOnClientNetMsg);
		EXPECT_EQ(p->m_pfnOnClientUpdate, pChar->m_pfnOnClientUpdate);
		EXPECT_EQ(p->m_pfnOnIncludeClass, pChar->m_pfnOnIncludeClass);
		EXPECT_EQ(p->m_pfnOnIntersectLine, pChar->m_pfnOnIntersectLine);
		EXPECT_EQ(p->m_pfnOnPhysicsEvent, pChar->m_pfnOnPhysicsEvent);
		EXPECT_EQ(p->m_pfnOnClientLoad, pChar->m_pfnOnClientLoad);
	}
}

TEST_F(Spectator, ItsKeysSkipTheCharactersKeyFinishing)
{
	CWObject_Character* pChar = NewChar();
	CWObject_Character* pWatcher = dynamic_cast<CWObject_Character*>(NewObject("Spectator"));
	ASSERT_TRUE(pChar && pWatcher);
	// The character's key finishing gives the clients its model; a spectator's keeps
	// what it has.
	CWO_Character_ClientData* pCharCD = C::GetClientData(pChar);
	CWO_Character_ClientData* pSpecCD = C::GetClientData(pWatcher);
	ASSERT_TRUE(pCharCD && pSpecCD);
	for (CWObject_Character* p : {pChar, pWatcher})
	{
		// The server object gets model 3 and its client data 7, so the two outcomes differ:
		// finishing that passes the model on turns 7 into 3, and finishing that skips it leaves 7.
		p->m_iModel[0] = 3;
		C::GetClientData(p)->m_Model = int16(7);
		p->OnFinishEvalKeys();
	}
	EXPECT_EQ(pCharCD->m_Model.Get(), 3);
	EXPECT_EQ(pSpecCD->m_Model.Get(), 7);
	EXPECT_EQ(pWatcher->m_ClientFlags & (C::CLIENTFLAGS_INPUTFROZEN | C::CLIENTFLAGS_NOBODYTURN), 0u);
}

TEST_F(Spectator, TheIntermissionSpectatorIsFrozenAndKeepsItsHeading)
{
	CWObject_Character* pWatcher = dynamic_cast<CWObject_Character*>(NewObject("SpectatorIntermission"));
	ASSERT_TRUE(pWatcher);
	// Cleared first, so the comparison below sees only the bits that the key finishing sets.
	pWatcher->m_ClientFlags = 0;
	pWatcher->OnFinishEvalKeys();
	// The whole word is compared: exactly these two bits, 0x600000 together, and no others.
	EXPECT_EQ(pWatcher->m_ClientFlags, 0x200000u | 0x400000u);
}

TEST_F(Spectator, ATickAdvancesTheClockAndMovesTheDirtyMaskOnlyWhenThePumpWorked)
{
	CWObject_TestSpectatorPump* pWatcher = dynamic_cast<CWObject_TestSpectatorPump*>(NewObject("TestSpectatorPump"));
	ASSERT_TRUE(pWatcher);
	C::InitClientObjects(pWatcher, m_spServer);
	CWO_Character_ClientData* pCD = C::GetClientData(pWatcher);
	ASSERT_TRUE(pCD);
	// Taking the mask also empties it, so groups marked during set-up cannot show up in the checks
	// below.
	pCD->AutoVar_TakeDirtyMask();
	pCD->m_GameTime = CFixedTime(1.0f);
	pCD->m_Mood = uint8(pCD->m_Mood.Get() + 1); // marks group 0x2
	pWatcher->m_DirtyMask = 0;

	// A failed pump still lets the clock run on by one tick of 0.05 s, but the client data's marks
	// stay where they are and the object's own mask remains 0.
	CWObject_TestSpectatorPump::PumpAnswer() = false;
	pWatcher->OnRefresh();
	EXPECT_EQ(pWatcher->m_nPumps, 1);
	// The expected time is built from the same fixed-point additions as the clock, so both sides
	// round alike and can be compared exactly.
	EXPECT_EQ(pCD->m_GameTime, CFixedTime(1.0f) + CFixedTime(0.05f));
	EXPECT_EQ(pWatcher->m_DirtyMask, 0u);

	CWObject_TestSpectatorPump::PumpAnswer() = true;
	pWatcher->OnRefresh();
	EXPECT_EQ(pCD->m_GameTime, CFixedTime(1.0f) + CFixedTime(0.05f) + CFixedTime(0.05f));
	// The client data's groups go into the upper 16 bits of the object's mask: 0x2 becomes
	// 0x20000. No other bit is set, so the advance of the clock marks no group.
	EXPECT_EQ(pWatcher->m_DirtyMask, 0x2u << 16);
	// The refresh has already taken the mask, so a second take finds it empty.
	EXPECT_EQ(pCD->AutoVar_TakeDirtyMask(), 0);
}

TEST_F(Spectator, AnIntermissionSpectatorWithoutAParentShowsItsOwnPositionTurned)
{
	TPtr<CWObject_Client> spCopy = NewCopy(4, "SpectatorIntermission");
	spCopy->m_LinkedPos.Unit();
	spCopy->m_LinkedPos.k[3][0] = 10.0f;
	spCopy->m_LinkedPos.k[3][1] = 20.0f;
	spCopy->m_LinkedPos.k[3][2] = 30.0f;
	// Index 0 stands for no parent, which makes the camera fall back on the copy's own matrix.
	spCopy->m_iObjectParent = 0;
	CMat4Dfp32 Camera;
	Camera.Unit();
	CWObject_Message Msg(OBJSYSMSG_GETCAMERA);
	Msg.m_pData = &Camera;
	// A 4 x 4 matrix of 4-byte floats is 64 bytes, and the handler checks this size before it
	// writes.
	Msg.m_DataSize = 64;
	EXPECT_EQ(spCopy->m_pRTC->m_pfnOnClientMessage(spCopy, m_spClient, Msg), 1);
	// -0.25 turn about x: rows 1, 2 become (0, 0, 1), (0, -1, 0); then 0.25 about y:
	// rows 2, 0 become (-1, 0, 0), (0, -1, 0).
	const fp32 Expected[4][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {10, 20, 30}};
	// Only the first three columns are compared. Row 3 must still be the position, since the turns
	// apply to the axes alone.
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(Camera.k[r][c], Expected[r][c], 1e-6f) << r << "," << c;
	// The copy answered by itself and passed no request to another object.
	EXPECT_TRUE(m_spClient->m_lMessages.empty());
	// A matrix of the wrong size is refused.
	Msg.m_DataSize = 63;
	EXPECT_EQ(spCopy->m_pRTC->m_pfnOnClientMessage(spCopy, m_spClient, Msg), 0);
}

TEST_F(Spectator, TheCameraComesFromTheParentsParent)
{
	TPtr<CWObject_Client> spCopy = NewCopy(4, "SpectatorIntermission");
	TPtr<CWObject_Client> spParent = new CWObject_Client;
	spParent->m_iObject = 5;
	spParent->m_iClass = spCopy->m_iClass;
	// The chain is copy 4, parent 5, then object 6. Slot 6 stays empty in the client's list,
	// because the test only looks at which index the request is sent to.
	spParent->m_iObjectParent = 6;
	m_spClient->m_lspObjects.resize(8);
	m_spClient->m_lspObjects[5] = spParent;
	spCopy->m_iObjectParent = 5;
	CMat4Dfp32 Camera;
	CWObject_Message Msg(OBJSYSMSG_GETCAMERA);
	Msg.m_pData = &Camera;
	Msg.m_DataSize = 64;
	EXPECT_EQ(spCopy->m_pRTC->m_pfnOnClientMessage(spCopy, m_spClient, Msg), 1);
	ASSERT_EQ(m_spClient->m_lMessages.size(), 1u);
	// The request is passed on to 6, the parent's parent, and not to the parent 5 itself.
	EXPECT_EQ(m_spClient->m_lMessages[0], std::make_pair(int(OBJSYSMSG_GETCAMERA), 6));
}
