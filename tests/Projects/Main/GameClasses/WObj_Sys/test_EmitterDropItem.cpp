// The emitter's EMITEEREG:DROPITEM key: the RPG object it names is created once with
// the server's forced-include flag set, released at once, and the flag is given back
// afterwards, also when the creation throws.
#include "GameClassesTestSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"

#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

using namespace NGameClassesTest;

// Records the forced-include flag of its server at creation and counts the live ones.
class CRPG_Object_EmitterDropProbe : public CRPG_Object
{
	MRTC_DECLARE;

public:
	static std::vector<int> ms_lFlags; // -1: the server keeps no template cache
	static int ms_nAlive;
	CRPG_Object_EmitterDropProbe() { ms_nAlive++; }
	~CRPG_Object_EmitterDropProbe() { ms_nAlive--; }
	void OnCreate() override
	{
		CRPG_Object::OnCreate();
		CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(m_pWServer);
		ms_lFlags.push_back(pCache ? int(pCache->m_bRPGForcedInclude) : -1);
	}
};
std::vector<int> CRPG_Object_EmitterDropProbe::ms_lFlags;
int CRPG_Object_EmitterDropProbe::ms_nAlive = 0;
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_EmitterDropProbe, CRPG_Object);

// Fails while it is being created.
class CRPG_Object_EmitterDropFailure : public CRPG_Object
{
	MRTC_DECLARE;

public:
	void OnCreate() override
	{
		throw CCException(nullptr, "CRPG_Object_EmitterDropFailure", MRTC_LOCATION, "creation failed", 0);
	}
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_EmitterDropFailure, CRPG_Object);

namespace
{
class EmitterDropItem : public RPGWorld
{
public:
	TPtr<CWObject_Emitter> m_spEmitter;
	void SetUp() override
	{
		RPGWorld::SetUp();
		CRPG_Object_EmitterDropProbe::ms_lFlags.clear();
		UseCachedServer();
		m_spEmitter = new CWObject_Emitter;
		m_spEmitter->m_pWServer = S();
		m_spEmitter->OnCreate();
	}
	void TearDown() override
	{
		m_spEmitter = nullptr;
		RPGWorld::TearDown();
	}
	void Key(const char* _pName, const char* _pValue)
	{
		spCRegistry spKey = new CRegistry_Dynamic;
		spKey->SetThisKey(_pName, _pValue);
		m_spEmitter->OnEvalKey(spKey);
	}
};
} // namespace

TEST_F(EmitterDropItem, TheItemIsCreatedOnceForcedAndReleased)
{
	const int nAlive = CRPG_Object_EmitterDropProbe::ms_nAlive;
	Key("EMITEEREG:DROPITEM", "EmitterDropProbe");
	EXPECT_EQ(CRPG_Object_EmitterDropProbe::ms_lFlags, std::vector<int>({1}));
	EXPECT_EQ(CRPG_Object_EmitterDropProbe::ms_nAlive, nAlive);
	EXPECT_FALSE(Cached()->m_bRPGForcedInclude);
	// The emitee still gets the key under its own name.
	ASSERT_EQ(m_spEmitter->m_lspEmiteeKeys.Len(), 1);
	EXPECT_STREQ(m_spEmitter->m_lspEmiteeKeys[0]->GetThisName().Str(), "DROPITEM");
	EXPECT_STREQ(m_spEmitter->m_lspEmiteeKeys[0]->GetThisValue().Str(), "EmitterDropProbe");

	// A flag already set stays set; any name after DROPITEM counts, other keys create
	// nothing.
	Cached()->m_bRPGForcedInclude = true;
	Key("EMITEEREG:DROPITEM2", "EmitterDropProbe");
	EXPECT_TRUE(Cached()->m_bRPGForcedInclude);
	Cached()->m_bRPGForcedInclude = false;
	Key("EMITEEREG:HEALTH", "EmitterDropProbe");
	Key("EMITEEREG:DROPITEM", "");
	EXPECT_EQ(CRPG_Object_EmitterDropProbe::ms_lFlags, std::vector<int>({1, 1}));
	EXPECT_EQ(m_spEmitter->m_lspEmiteeKeys.Len(), 4);
}

TEST_F(EmitterDropItem, AFailedCreationGivesTheFlagBack)
{
	EXPECT_THROW(Key("EMITEEREG:DROPITEM", "EmitterDropFailure"), CCException);
	EXPECT_FALSE(Cached()->m_bRPGForcedInclude);
	Cached()->m_bRPGForcedInclude = true;
	EXPECT_THROW(Key("EMITEEREG:DROPITEM", "EmitterDropFailure"), CCException);
	EXPECT_TRUE(Cached()->m_bRPGForcedInclude);
}
