// The AI query interface: the answers of an object that replaces none of them, and
// the accessor that tells who can be asked.
#include "GameClassesTestSupport.h"

#include "WObj_Interface_AI.h"

#include <functional>

namespace
{
// Derives and replaces nothing.
class CAskable : public CWObject_Interface_AI
{
};
} // namespace

TEST(InterfaceAI, DefaultAnswers)
{
	TPtr<CAskable> spObj = new CAskable;
	CAskable& A = *spObj;
	CMat4Dfp32 Mat;
	Mat.Unit();
	CVec3Dfp32 Pos(1.0f, 2.0f, 3.0f);
	TList_Vector<int> lOpponents;

	// The defaults of the query block, in its order (numbers as integers, pointers as
	// 0 or 1 for set).
	struct SCase
	{
		const char* m_pName;
		std::function<int()> m_fAsk;
		int m_Answer;
	};
	const SCase lCases[] = {
		{"AI_IsAlive", [&] { return int(A.AI_IsAlive()); }, 0},
		{"AI_IsStateLocked", [&] { return int(A.AI_IsStateLocked()); }, 1},
		{"AI_GetMaxSpeed", [&] { return int(A.AI_GetMaxSpeed(1) * 1000.0f); }, 0},
		{"AI_GetRPGAttribute", [&] { return A.AI_GetRPGAttribute(0); }, 0},
		{"AI_HasBow", [&] { return int(A.AI_HasBow()); }, 0},
		{"AI_IsBowLoaded", [&] { return int(A.AI_IsBowLoaded()); }, 0},
		{"AI_IsUsingWeapon", [&] { return int(A.AI_IsUsingWeapon()); }, 0},
		{"AI_IsBot", [&] { return int(A.AI_IsBot()); }, 0},
		{"AI_GetNoise", [&] { return int(A.AI_GetNoise() * 1000.0f); }, 0},
		{"AI_GetVisibility", [&] { return int(A.AI_GetVisibility() * 1000.0f); }, 0},
		{"AI_GetControlMode", [&] { return A.AI_GetControlMode(); }, 0},
		{"AI_IsFlyer", [&] { return int(A.AI_IsFlyer()); }, 0},
		{"AI_IsStateBusy", [&] { return int(A.AI_IsStateBusy()); }, 0},
		{"AI_GetAI", [&] { return int(A.AI_GetAI() != nullptr); }, 0},
		{"AI_GetRPGItem", [&] { return int(A.AI_GetRPGItem(0) != nullptr); }, 0},
		{"AI_GetRPGInventory", [&] { return int(A.AI_GetRPGInventory(1) != nullptr); }, 0},
		{"AI_GetTarget", [&] { return A.AI_GetTarget(); }, 0},
		{"AI_CanBlock", [&] { return int(A.AI_CanBlock()); }, 0},
		{"AI_IsFightFlagSet", [&] { return int(A.AI_IsFightFlagSet()); }, 0},
		{"AI_GetStateFlags", [&] { return A.AI_GetStateFlags(); }, 0},
		{"AI_GetOpponents", [&] { return A.AI_GetOpponents(0, 0, &lOpponents) + lOpponents.Len(); }, 0},
		{"AI_GetRank", [&] { return A.AI_GetRank(); }, 0},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(c.m_fAsk(), c.m_Answer) << c.m_pName;

	// The operations without an answer leave what they are given.
	A.AI_GetActivatePosition(Mat);
	A.AI_GetAimPosition(Pos);
	A.AI_GetVulnerablePos(Pos);
	A.AI_SetControlHint(3);
	EXPECT_EQ(Pos.z, 3.0f);
	EXPECT_EQ(Mat.GetRow(3).LengthSqr(), 0.0f);

	// Who can be asked: the object itself, a plain world object nobody.
	EXPECT_EQ(A.GetInterfaceAI(), &A);
	CWObject* pAsBase = spObj.Get();
	EXPECT_EQ(pAsBase->GetInterfaceAI(), pAsBase);
	TPtr<CWObject> spPlain = new CWObject;
	EXPECT_EQ(spPlain->GetInterfaceAI(), nullptr);
	TPtr<CWObject_RPG> spRPG = new CWObject_RPG;
	EXPECT_EQ(spRPG->GetInterfaceAI(), nullptr);
}
