// The parameter blocks' key reader over its fourteen kinds, the four-number reader, a
// block filled from creation text, and every truncation of the fuzz target's seeds.
#include "ParamsBase.h"

#include "MMath.h"
#include "Misc/MRegistry.h"
#include "XRCustomModel.h"
#include "fuzz_EffectParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// A name's position is its bit number: "abh" at index 3 is 0x08 and "mtu" at index 4 is 0x10. The
// null pointer ends the list.
const char* s_lFlagNames[] = {"zero", "one", "two", "abh", "mtu", nullptr};

// A block of one field per kind, as a model's block declares its keys.
class CTestParams : public CParamsBase
{
public:
	int16 m_Surface = -1;
	fp32 m_Float = -1;
	uint8 m_Byte = 0;
	uint16 m_Word = 0;
	int32 m_Int = 0;
	// The vectors start at 9, a value no case expects, so a component the reader fails to write
	// shows up.
	CVec2Dfp32 m_V2 = {9, 9};
	CVec3Dfp32 m_V3 = {9, 9, 9};
	CVec4Dfp32 m_V4 = {9, 9, 9, 9};
	CVec4Dfp32 m_Color = {9, 9, 9, 9};
	uint32 m_Flags = 0;
	CStr m_Text;
	int m_nFinalized = 0;

	void SetDefaults(CXR_Model_Custom*) override { m_Float = 0.5f; }
	bool EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel) override
	{
		// The chain stops at the first key that takes the value, and the result tells the caller
		// whether any did. The model is passed on for the surface kind alone, which needs it to
		// resolve a name.
		return Params_ReadKey("SURF", _Value, _Name, &m_Surface, PARAMS_SURFACE, _pModel) ||
			   Params_ReadKey("FI", _Value, _Name, &m_Float, PARAMS_FP32) ||
			   Params_ReadKey("BYTE", _Value, _Name, &m_Byte, PARAMS_INT8) ||
			   Params_ReadKey("WORD", _Value, _Name, &m_Word, PARAMS_UINT16) ||
			   Params_ReadKey("INT", _Value, _Name, &m_Int, PARAMS_INT32) ||
			   Params_ReadKey("V2", _Value, _Name, &m_V2, PARAMS_VEC2) ||
			   Params_ReadKey("V3", _Value, _Name, &m_V3, PARAMS_VEC3) ||
			   Params_ReadKey("V4", _Value, _Name, &m_V4, PARAMS_VEC4) ||
			   Params_ReadKey("COLOR", _Value, _Name, &m_Color, PARAMS_COLOR) ||
			   Params_ReadKey("FLAGS", _Value, _Name, &m_Flags, PARAMS_FLAGS, s_lFlagNames) ||
			   Params_ReadKey("TEXT", _Value, _Name, &m_Text, PARAMS_STRING);
	}
	void Finalize(CXR_Model_Custom*) override { m_nFinalized++; }
};

// A model that fills its block from its creation text, as the effect models do.
class CParamsModel : public CXR_Model_Custom
{
public:
	CTestParams m_Params;
	std::vector<bool> m_lTaken;

	// ParseKeys calls this for each entry of the text; the results are kept in order so a test can
	// see which entries the block refused.
	void OnEvalKey(const CRegistry* _pReg) override
	{
		m_lTaken.push_back(m_Params.EvalKey(_pReg->GetThisName(), _pReg->GetThisValue(), this));
	}
	void Fill(const char* _pText)
	{
		// The defaults must come before the keys, or they would overwrite what the text sets.
		// Finalize runs last, when the values are complete.
		m_Params.SetDefaults(this);
		ParseKeys(_pText);
		m_Params.Finalize(this);
	}
};

void ExpectVec(const fp32* _p, std::initializer_list<fp32> _l, const char* _pWhat)
{
	// The message is built after the comparison has advanced i, hence i - 1 for the component just
	// checked. Only as many floats are read as the list holds, so the same helper serves vectors
	// of two, three and four.
	int i = 0;
	for (fp32 v : _l)
		EXPECT_NEAR(_p[i++], v, 0.0005f) << _pWhat << " component " << i - 1;
}
} // namespace

TEST(ParamsBase, EveryKindStoresItsType)
{
	CTestParams P;
	auto Read = [&](const char* _pName, const char* _pValue) { return P.EvalKey(CStr(_pName), CStr(_pValue), nullptr); };
	EXPECT_TRUE(Read("BYTE", "300"));
	// Integers keep their low bits instead of being clamped: 300 - 256 = 44.
	EXPECT_EQ(P.m_Byte, 44);
	EXPECT_TRUE(Read("WORD", "70000"));
	EXPECT_EQ(P.m_Word, 70000 - 65536);
	EXPECT_TRUE(Read("INT", " -12 \r\n"));
	EXPECT_EQ(P.m_Int, -12);
	EXPECT_TRUE(Read("FI", "\t2.25"));
	EXPECT_EQ(P.m_Float, 2.25f);
	// Text without a number still counts as a key that was taken, and it stores 0 over the earlier
	// 2.25.
	EXPECT_TRUE(Read("FI", "nonsense"));
	EXPECT_EQ(P.m_Float, 0.0f);
	EXPECT_TRUE(Read("SURF", "ANYTHING"));
	EXPECT_EQ(P.m_Surface, 0); // no model to resolve it
	EXPECT_TRUE(Read("TEXT", "  Some Text \t"));
	EXPECT_EQ(std::string(P.m_Text.Str()), "Some Text");

	// Colours are stored as fractions of 255. The hexadecimal form has alpha in its top byte: 0x80
	// is 128 / 255 = 0.502. Three numbers give alpha 1, while a single one fills all four
	// components. A four-component vector instead puts a single number in x and zeroes the rest.
	// The rows share one block, and the check after the loop relies on "128" being the last colour
	// read.
	struct
	{
		const char* m_pName;
		const char* m_pValue;
		const CVec4Dfp32* m_pField;
		std::vector<fp32> m_lExpect;
	} lVectors[] = {
		{"COLOR", "0x80FF0000", &P.m_Color, {1, 0, 0, 0.502f}},
		{"COLOR", "255 128 0", &P.m_Color, {1, 0.502f, 0, 1}},
		{"COLOR", "128", &P.m_Color, {0.502f, 0.502f, 0.502f, 0.502f}},
		{"V4", "5", &P.m_V4, {5, 0, 0, 0}},
		{"V4", "1,2,3", &P.m_V4, {1, 2, 3, 0}},
		{"V4", "1 2 3", &P.m_V4, {1, 2, 3, 0}},
		{"V4", "(1;2;3)", &P.m_V4, {1, 2, 3, 0}},
		{"V4", "", &P.m_V4, {0, 0, 0, 0}},
	};
	for (const auto& c : lVectors)
	{
		EXPECT_TRUE(Read(c.m_pName, c.m_pValue)) << c.m_pValue;
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(c.m_pField->k[i], c.m_lExpect[i], 0.0005f) << c.m_pValue << " " << i;
	}
	// Two numbers leave the colour's third and fourth component as they were, and all
	// four are then scaled by 1/255 again.
	EXPECT_TRUE(Read("COLOR", "0 255"));
	// The leftover 0.502 becomes about 0.002, which the tolerance of 0.0005 still tells apart from
	// 0.
	ExpectVec(P.m_Color.k, {0, 1, 0.502f / 255.0f, 0.502f / 255.0f}, "two numbers");

	EXPECT_TRUE(Read("V3", "5"));
	// Unlike the four-component kind, a single number is spread over all components here and in
	// V2.
	ExpectVec(P.m_V3.k, {5, 5, 5}, "V3 5");
	for (const char* pText : {"1,2,3", "1 2 3", "(1;2;3)"})
	{
		EXPECT_TRUE(Read("V3", pText));
		ExpectVec(P.m_V3.k, {1, 2, 3}, pText);
	}
	EXPECT_TRUE(Read("V2", "7"));
	ExpectVec(P.m_V2.k, {7, 7}, "V2 7");

	// Names and numbers are combined by OR, and names match in either case. A number is a mask,
	// not a bit position: "2+abh" is 0x02 | 0x08 = 0x0A, whereas "two" is 0x04. Each read replaces
	// the field, so 0x30 after 0x18 gives 0x30 and an unknown name leaves 0.
	struct
	{
		const char* m_pValue;
		uint32 m_Mask;
	} lFlags[] = {{"abh+mtu", 0x18}, {"0x30", 0x30}, {"2+abh", 0x0A}, {"ONE two", 0x06}, {"nosuch", 0}};
	for (const auto& c : lFlags)
	{
		EXPECT_TRUE(Read("FLAGS", c.m_pValue));
		EXPECT_EQ(P.m_Flags, c.m_Mask) << c.m_pValue;
	}

	// Another name, a name in another case, a null destination, a kind outside 1-14.
	EXPECT_FALSE(Read("NOSUCHKEY", "1"));
	EXPECT_FALSE(Read("byte", "1"));
	EXPECT_EQ(P.m_Byte, 44);
	EXPECT_FALSE(Params_ReadKey("BYTE", CStr("1"), CStr("BYTE"), nullptr, PARAMS_INT8));
	int32 Dummy = 5;
	// The name matches and the destination is valid, so only the kind can cause the refusal; 0 and
	// 15 lie just outside the range.
	for (int Kind : {0, 15, -1, 1000})
		EXPECT_FALSE(Params_ReadKey("K", CStr("1"), CStr("K"), &Dummy, Kind)) << Kind;
	EXPECT_EQ(Dummy, 5);
}

TEST(ParamsBase, ABlockFilledFromCreationText)
{
	// Keys are read from the text alone: the model needs no contexts for this block.
	TPtr<CParamsModel> spModel = new CParamsModel;
	// The lower-case keys are taken although EvalKey refuses "byte", so the names arrive in upper
	// case through ParseKeys. The entries without a name or an equals sign are also handed on, and
	// are refused there.
	spModel->Fill("fi=0.75,FLAGS=abh+mtu,fi=1.5,noequals,=5,int=3");
	EXPECT_EQ(spModel->m_Params.m_Float, 1.5f); // the later value stays
	EXPECT_EQ(spModel->m_Params.m_Flags, 0x18u);
	EXPECT_EQ(spModel->m_Params.m_Int, 3);
	EXPECT_EQ(spModel->m_Params.m_nFinalized, 1);
	const std::vector<bool> lTaken = {true, true, true, false, false, true};
	EXPECT_EQ(spModel->m_lTaken, lTaken);
}

TEST(ParamsBase, ParseStringReadsFourNumbersAndZeroFillsTheRest)
{
	// Characters that start no number are skipped, and a fifth number is ignored. "1e3" yields
	// 1000 and then 3: the exponent counts in the first value, yet its digit is read again as the
	// second.
	struct
	{
		const char* m_pText;
		CVec4Dfp32 m_Expect;
	} lCases[] = {
		{"1 2 3 4 5", {1, 2, 3, 4}}, {"-1.5,x.25", {-1.5f, 0.25f, 0, 0}}, {"abc", {0, 0, 0, 0}}, {"", {0, 0, 0, 0}},
		{"1e3", {1000, 3, 0, 0}}, {"--", {0, 0, 0, 0}},
	};
	for (const auto& c : lCases)
	{
		CVec4Dfp32 v(7, 7, 7, 7);
		v.ParseString(c.m_pText);
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(v.k[i], c.m_Expect.k[i]) << c.m_pText << " " << i;
	}
	CVec4Dfp32 v(7, 7, 7, 7);
	// The cast selects the character pointer overload, since ParseString also takes a CStr.
	v.ParseString(static_cast<const char*>(nullptr));
	EXPECT_EQ(v.x, 0.0f);
	CVec4Dfp64 d;
	d.ParseString(CStr("0.1 0.2"));
	// The exact comparison with the double 0.2 would fail if the number had passed through single
	// precision.
	EXPECT_EQ(d.y, 0.2);
	EXPECT_EQ(d.w, 0.0);
}

TEST(ParamsBase, EveryTruncationOfTheFuzzSeedsReadsClean)
{
	const std::filesystem::path Folder = std::filesystem::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_EffectParams";
	int nSeeds = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Folder))
	{
		std::ifstream In(Entry.path(), std::ios::binary);
		const std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(lBytes.empty()) << Entry.path();
		// Both ends are included, so a seed of 10 bytes gives 11 prefixes, from the empty input to
		// the whole file.
		for (size_t n = 0; n <= lBytes.size(); n++)
		{
			// The same text reads the same way twice.
			const uint32 a = NFuzzEffectParams::ReadAll(lBytes.data(), n);
			EXPECT_EQ(a, NFuzzEffectParams::ReadAll(lBytes.data(), n)) << Entry.path() << " " << n;
		}
		nSeeds++;
	}
	// Without this count an empty folder would pass with nothing read.
	EXPECT_GE(nSeeds, 5);
}
