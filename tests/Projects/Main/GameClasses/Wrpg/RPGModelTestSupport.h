// What the tests of the RPG object model share: a character world object that stands
// in for the game's character (it answers the messages the RPG objects send and keeps
// them), models with skeletons, the templates and skill definitions of the tests, and
// a fixture over the RPG world fixture.
#ifndef RPGMODELTESTSUPPORT_H
#define RPGMODELTESTSUPPORT_H

#include "GameClassesTestSupport.h"

#include "Wrpg/WRPGArrow.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGPotion.h"
#include "Wrpg/WRPGWeapon.h"

#include "WClass.h"
#include "XRSkeleton.h"

#include <map>

// The character world object of the RPG tests, standing in for the game's character
// under its class index (NewCharacter), which the arrow's auto-aim selects. It answers 0x1001 with m_Tick, 0x21 with m_spSkelInst (no
// answer without one), 0x105C with m_Relations[param0] (0 when absent) and records
// every message it gets; its client data's anim-graph instance is m_pAGI.
class CWObject_RPGTestChar : public CWObject, public IRPG_CharacterClientData
{
	MRTC_DECLARE_WOBJECT;

public:
	struct CReceived
	{
		int m_Msg, m_Param0, m_Param1, m_iSender;
	};
	std::vector<CReceived> m_lReceived;
	int m_Tick = 0;
	TPtr<CXR_SkeletonInstance> m_spSkelInst;
	std::map<int, int> m_Relations;
	CWAGI* m_pAGI = nullptr;
	CFixedTime m_Time;
	fp32 m_TimeStep = 0.05f;

	mint OnMessage(const CWObject_Message& _Msg) override;
	CWAGI* RPGChar_GetAnimGraph() override { return m_pAGI; }
	CFixedTime RPGChar_GetScaledTime() override { return m_Time; }
	fp32 RPGChar_GetTimeStep() override { return m_TimeStep; }

	// The (param0, param1) of every message _Msg received, in order.
	std::vector<std::pair<int, int>> Params(int _Msg) const;
	void Forget() { m_lReceived.clear(); }
};

// A model without collision whose skeleton is given.
class CSkeletonModel : public NWorldTest::CPlainModel
{
public:
	TPtr<CXR_Skeleton> m_spSkeleton;
	CXR_Skeleton* GetSkeleton() override { return m_spSkeleton; }
};

namespace NRPGModelTest
{
// A skeleton whose attach points lie at the positions given (all on node 0).
TPtr<CXR_Skeleton> SkeletonWithPoints(std::initializer_list<CVec3Dfp32> _lPoints);
// A skeleton instance of _nBones bone matrices, each identity moved to (i, 0, 0).
TPtr<CXR_SkeletonInstance> InstanceOfBones(int _nBones);

// The RPG world with the tests' templates ("RPGTEMPLATES"), skill definitions
// ("SKILLS") and difficulty ("MAIN_GAME"): see RPGModelTestSupport.cpp for the
// templates.
class RPGModel : public NGameClassesTest::RPGWorld
{
	MRTC_ClassContainer m_SurfaceClasses;

public:
	RPGModel();
	~RPGModel() override;
	void SetUp() override;

	// GAME_DIFFICULTY of "MAIN_GAME"; -1 removes "MAIN_GAME".
	void SetDifficulty(int _Difficulty);
	// Replaces the server registry's "SKILLS" by the parsed text; empty text removes it.
	void SetSkills(const std::string& _Text);
	// A character world object in the test server.
	CWObject_RPGTestChar* NewCharacter();
	// A new RPG character of the template "Peasant" (class "Char", no keys) with the
	// given context.
	spCRPG_Object_Char NewChar(int _iContext = 0);
	// An RPG object of the template, as an item (null when it is none).
	TPtr<CRPG_Object_Item> NewItem(const char* _pTemplate);
	// The map index of model _pName, whose model becomes a CSkeletonModel with the
	// skeleton given.
	int SkeletonModel(const char* _pName, TPtr<CXR_Skeleton> _spSkeleton);
	// A key node: name, value, and children as (name, value) pairs.
	static spCRegistry Key(const char* _pName, const char* _pValue,
		std::initializer_list<std::pair<const char*, const char*>> _lChildren = {});
};
} // namespace NRPGModelTest

#endif
