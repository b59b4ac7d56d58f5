// The ASE scene reader: tokens, the block tree, malformed text, the file reader and
// the log dump.
#include "MASE.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
// Collects the lines written to "SYSTEM.LOG" during each test.
class ASELogTest : public ::testing::Test
{
protected:
	NTestSupport::CLogCapture m_Log;
	TPtr<NTestSupport::CTestLog> m_spLog = m_Log.m_spLog;
};

// Parses _Text from a heap block of exactly its length, so a read past the end is
// caught by the address sanitizer.
int32 Parse(CParamNode& _Root, const std::string& _Text)
{
	std::unique_ptr<char[]> spCopy(new char[_Text.size() ? _Text.size() : 1]);
	memcpy(spCopy.get(), _Text.data(), _Text.size());
	return _Root.ASE_Parse(spCopy.get(), int32(_Text.size()));
}

// The tree as text: NAME(param|param){child child}, an empty parameter shown as ''.
std::string Shape(const CParamNode& _Node)
{
	std::string s = _Node.m_Name.Str();
	s += "(";
	for (int i = 0; i < _Node.m_lParams.Len(); i++)
	{
		std::string Param = _Node.m_lParams[i].Str();
		s += std::string(i ? "|" : "") + (Param.empty() ? "''" : Param);
	}
	s += ")";
	if (_Node.m_lChildren.Len())
	{
		s += "{";
		for (int i = 0; i < _Node.m_lChildren.Len(); i++)
			s += std::string(i ? " " : "") + Shape(*_Node.m_lChildren[i]);
		s += "}";
	}
	return s;
}

std::string ParseShape(const std::string& _Text)
{
	CParamNode Root;
	Parse(Root, _Text);
	return Shape(Root);
}

const char* const g_pSample =
	"*3DSMAX_ASCIIEXPORT\t200\r\n"
	"*COMMENT \"AsciiExport Version  2,00 - Tue Jan 01 12:00:00 2002\"\r\n"
	"*SCENE {\r\n"
	"\t*SCENE_FILENAME \"Box.max\"\r\n"
	"\t*SCENE_FIRSTFRAME 0\r\n"
	"}\r\n"
	"*GEOMOBJECT {\r\n"
	"\t*NODE_NAME \"Box01\"\r\n"
	"\t*MESH {\r\n"
	"\t\t*MESH_NUMVERTEX 2\r\n"
	"\t\t*MESH_VERTEX_LIST {\r\n"
	"\t\t\t*MESH_VERTEX    0\t-1.0000\t-1.0000\t0.0000\r\n"
	"\t\t\t*MESH_VERTEX    1\t1.0000\t-1.0000\t0.0000\r\n"
	"\t\t}\r\n"
	"\t}\r\n"
	"}";
} // namespace

TEST(ASEParse, ExampleLineGivesTree)
{
	CParamNode Root;
	std::string Text = "*A 1 2 *B { *C \"x y\" }";
	EXPECT_EQ(Parse(Root, Text), int32(Text.size()));
	EXPECT_EQ(Shape(Root), "(){A(1|2) B(){C(x y)}}");
	ASSERT_EQ(Root.m_lChildren.Len(), 2);
	CParamNode* pB = Root.FindChild("B");
	ASSERT_NE(pB, nullptr);
	EXPECT_EQ(pB->m_lParams.Len(), 0);
	ASSERT_EQ(pB->m_lChildren.Len(), 1);
	EXPECT_STREQ(pB->m_lChildren[0]->m_lParams[0].Str(), "x y");
}

TEST(ASEParse, TokenAndTreeRules)
{
	struct
	{
		const char* m_pText;
		const char* m_pShape;
	} Cases[] = {
		{"*mesh_vertex 0 Abc", "(){MESH_VERTEX(0|Abc)}"},          // names upper-cased, values keep case
		{"*K abc\"def\" ghi", "(){K(def|ghi)}"},                   // a quote inside a token restarts it
		{"*K \"a\"b", "(){K(a|b)}"},                               // the closing quote ends the token
		{"*K \"\" x", "(){K(''|x)}"},                                // an empty quoted value is kept
		{"*K \"never closed", "(){K(never closed)}"},              // a quote runs to the end of the text
		{"*K 1 \n", "(){K(1|'')}"},                                  // trailing white space gives an empty value
		{"", "()"},                                                // empty text
		{" \t\r\n\x08 ", "()"},                                    // white space only
		{"lost 1 2 *K 3", "(){K(3)}"},                             // values before the first key are dropped
		{"*K\x0b" "1", "(){K\x0b" "1()}"},                         // 11 is not white space
		{"*A\n1\n*B\n2", "(){A(1) B(2)}"},                         // values follow their key across lines
		{"*A { *B } { *C }", "(){A(){B() C()}}"},                  // two blocks after one key
		{"*A { *B 1 *C { *D } } *E", "(){A(){B(1) C(){D()}} E()}"}, // nesting
		{"* 1", "(){(1)}"},                                        // a bare "*" is a key with an empty name
		{"*A \"}\" \"{\"", "(){A()}"},                             // braces are braces, quoted or not
		{"*A x} *B", "(){A(x}) B()}"},                                // a brace inside a token is text
		{"*A \"*b c\" 1", "(){A() B C(1)}"},                       // quoted text that begins with "*" is a key
		{"*A 7 7 7 *B 7", "(){A(7|7|7) B(7)}"},                    // a value repeated within and across keys
	};
	for (const auto& Case : Cases)
		EXPECT_EQ(ParseShape(Case.m_pText), Case.m_pShape) << "text: " << Case.m_pText;
}

TEST(ASEParse, BraceWithoutKeyIsParsedAndDiscarded)
{
	struct
	{
		const char* m_pText;
		const char* m_pShape;
	} Cases[] = {
		{"{ *X 1 } *Y 2", "(){Y(2)}"},
		{"{ { *X { } } } *Y", "(){Y()}"},
		{"*A { { *X } *B }", "(){A(){B()}}"},
		{"{", "()"},
		{"{ *X", "()"},
	};
	for (const auto& Case : Cases)
		EXPECT_EQ(ParseShape(Case.m_pText), Case.m_pShape) << "text: " << Case.m_pText;
}

TEST(ASEParse, ConsumedBytes)
{
	// A top-level "}" ends the parse; the rest is ignored.
	CParamNode Root;
	EXPECT_EQ(Parse(Root, "*A 1 } *B 2"), 6);
	EXPECT_EQ(Shape(Root), "(){A(1)}");

	// A block that never closes consumes the rest of the text.
	CParamNode Open;
	EXPECT_EQ(Parse(Open, "*A { *B 1"), 9);
	EXPECT_EQ(Shape(Open), "(){A(){B(1)}}");

	// A block level returns the bytes through its closing brace.
	CParamNode Block;
	EXPECT_EQ(Parse(Block, " *C } *D"), 5);
	EXPECT_EQ(Shape(Block), "(){C()}");

	// Nothing to parse, also for a null text or a negative length.
	CParamNode Empty;
	EXPECT_EQ(Empty.ASE_Parse(nullptr, 0), 0);
	EXPECT_EQ(Empty.ASE_Parse("*A", -5), 0);
	EXPECT_EQ(Empty.m_lChildren.Len(), 0);
	EXPECT_NE(NTestSupport::MessageOf([&] { Empty.ASE_Parse(nullptr, 3); }), "");
}

TEST(ASEParse, LongNamesAreCut)
{
	std::string Text = "*" + std::string(1500, 'n') + " v";
	CParamNode Root;
	Parse(Root, Text);
	ASSERT_EQ(Root.m_lChildren.Len(), 1);
	EXPECT_EQ(Root.m_lChildren[0]->m_Name.Len(), 1000);
	EXPECT_EQ(std::string(Root.m_lChildren[0]->m_Name.Str()), std::string(1000, 'N'));
	EXPECT_STREQ(Root.m_lChildren[0]->m_lParams[0].Str(), "v");
}

TEST(ASEParse, NestingDepthIsBounded)
{
	auto Nested = [](int _Levels, const char* _pOpen) {
		std::string s;
		for (int i = 0; i < _Levels; i++)
			s += _pOpen;
		return s;
	};
	// The deepest allowed nesting parses into a chain of that many blocks.
	CParamNode Deep;
	Parse(Deep, Nested(CParamNode::ASE_MAXDEPTH, "*A { "));
	int Depth = 0;
	for (const CParamNode* p = &Deep; p->m_lChildren.Len(); p = p->m_lChildren[0])
		Depth++;
	EXPECT_EQ(Depth, CParamNode::ASE_MAXDEPTH);

	// One level more, with or without keys, is refused instead of exhausting the stack.
	for (const char* pOpen : {"*A { ", "{ "})
	{
		CParamNode TooDeep;
		std::string Message = NTestSupport::MessageOf([&] { Parse(TooDeep, Nested(CParamNode::ASE_MAXDEPTH + 1, pOpen)); });
		EXPECT_NE(Message.find("nested more than 256 levels"), std::string::npos) << Message;
	}
}

TEST(ASEParse, FindChildIsExactAndFirst)
{
	CParamNode Root;
	Parse(Root, "*MESH 1 *MESH 2 *Other");
	ASSERT_NE(Root.FindChild("MESH"), nullptr);
	EXPECT_STREQ(Root.FindChild("MESH")->m_lParams[0].Str(), "1");
	EXPECT_EQ(Root.FindChild("mesh"), nullptr);
	EXPECT_NE(Root.FindChild("OTHER"), nullptr);
	EXPECT_EQ(Root.FindChild("MES"), nullptr);
	const CParamNode& ConstRoot = Root;
	EXPECT_EQ(ConstRoot.FindChild("OTHER"), Root.FindChild("OTHER"));
}

// Nodes are carved from shared blocks: nodes kept from a tree of many blocks stay
// whole after the tree and the other nodes are gone, in any order, and a node made on
// its own lives and dies alone (the address sanitizer sees a block freed early).
TEST(ASEParse, NodesOutliveTheirTree)
{
	std::string Text;
	for (int i = 0; i < 2000; i++)
		Text += "*KEY " + std::to_string(i) + " *SUB { *LEAF " + std::to_string(i) + " }\n";
	std::vector<spCParamNode> lKept;
	// A children list shared with a copy, and one grown after the parse, keep their
	// nodes when the tree goes.
	TList_Vector<spCParamNode> lShared, lGrown;
	{
		spCParamNode spRoot = new CParamNode;
		spRoot->ASE_Parse(Text.data(), int32(Text.size()));
		ASSERT_EQ(spRoot->m_lChildren.Len(), 4000);
		for (int i = 0; i < 4000; i += 333)
			lKept.push_back(spRoot->m_lChildren[i]);
		lKept.push_back(spRoot->m_lChildren[3999]->m_lChildren[0]);
		lShared = spRoot->m_lChildren;
		spRoot->m_lChildren[1]->m_lChildren.Add(new CParamNode);
		lGrown.Add(spRoot->m_lChildren[1]->m_lChildren);
	}
	ASSERT_EQ(lShared.Len(), 4000);
	EXPECT_STREQ(lShared[3998]->m_Name.Str(), "KEY");
	EXPECT_STREQ(lShared[3999]->m_lChildren[0]->m_lParams[0].Str(), "1999");
	ASSERT_EQ(lGrown.Len(), 2);
	EXPECT_STREQ(lGrown[0]->m_lParams[0].Str(), "0");
	lShared.Destroy();
	spCParamNode spAlone = new CParamNode;
	spAlone->m_Name = "ALONE";
	for (size_t k = 0; k + 1 < lKept.size(); k++)
	{
		const int i = int(k) * 333;
		EXPECT_STREQ(lKept[k]->m_Name.Str(), (i % 2) ? "SUB" : "KEY");
		if (i % 2 == 0)
			EXPECT_STREQ(lKept[k]->m_lParams[0].Str(), std::to_string(i / 2).c_str());
		else
			EXPECT_STREQ(lKept[k]->m_lChildren[0]->m_lParams[0].Str(), std::to_string(i / 2).c_str());
	}
	EXPECT_STREQ(lKept.back()->m_lParams[0].Str(), "1999");
	for (size_t k = 0; k < lKept.size(); k += 2)
		lKept[k] = nullptr;
	lKept.clear();
	EXPECT_STREQ(spAlone->m_Name.Str(), "ALONE");
}

// Values live in the parse's blocks: a copy of a value, a value list shared or
// grown, and values written into a parsed list all stay whole after the tree is gone;
// a value changed in place changes that value alone.
TEST(ASEParse, ValuesOutliveTheirTree)
{
	std::string Text;
	for (int i = 0; i < 3000; i++)
		Text += "*V " + std::to_string(i) + " \"q" + std::to_string(i) + "\" x" + std::to_string(i) + "\n";
	CStr Copied, Assigned, MoveAssigned;
	std::optional<CStr> Moved;
	TList_Vector<CStr> lShared, lGrown;
	{
		spCParamNode spRoot = new CParamNode;
		spRoot->ASE_Parse(Text.data(), int32(Text.size()));
		ASSERT_EQ(spRoot->m_lChildren.Len(), 3000);
		Copied = spRoot->m_lChildren[7]->m_lParams[1];
		Assigned = "before";
		Assigned = spRoot->m_lChildren[2999]->m_lParams[2];
		Moved.emplace(std::move(spRoot->m_lChildren[9]->m_lParams[2]));
		MoveAssigned = "before";
		MoveAssigned = std::move(spRoot->m_lChildren[10]->m_lParams[0]);
		lShared = spRoot->m_lChildren[1500]->m_lParams;
		lGrown = spRoot->m_lChildren[20]->m_lParams;
		for (int i = 0; i < 40; i++)
			lGrown.Add(lGrown[i % 3]);
		lGrown[0] = CStr("written");
		CStr& InPlace = spRoot->m_lChildren[21]->m_lParams[0];
		InPlace.MakeUpperCase();
		InPlace += "!";
		EXPECT_STREQ(InPlace.Str(), "21!");
		EXPECT_STREQ(spRoot->m_lChildren[21]->m_lParams[1].Str(), "q21");
		EXPECT_STREQ(spRoot->m_lChildren[22]->m_lParams[0].Str(), "22");
	}
	// A second parse reuses the released blocks and overwrites their texts.
	{
		std::string Other = Text;
		for (char& c : Other)
			c = (c >= '0' && c <= '9') ? '8' : c;
		spCParamNode spOther = new CParamNode;
		spOther->ASE_Parse(Other.data(), int32(Other.size()));
	}
	EXPECT_STREQ(Copied.Str(), "q7");
	EXPECT_STREQ(Assigned.Str(), "x2999");
	EXPECT_STREQ(Moved->Str(), "x9");
	EXPECT_STREQ(MoveAssigned.Str(), "10");
	ASSERT_EQ(lShared.Len(), 3);
	EXPECT_STREQ(lShared[0].Str(), "1500");
	EXPECT_STREQ(lShared[2].Str(), "x1500");
	ASSERT_EQ(lGrown.Len(), 43);
	EXPECT_STREQ(lGrown[0].Str(), "written");
	EXPECT_STREQ(lGrown[1].Str(), "q20");
	EXPECT_STREQ(lGrown[41].Str(), "x20");
	EXPECT_STREQ(lGrown[42].Str(), "20");
}

TEST(ASEParse, EveryTruncationOfSampleParses)
{
	std::string Sample = g_pSample;
	for (size_t n = 0; n <= Sample.size(); n++)
	{
		CParamNode Root;
		EXPECT_EQ(NTestSupport::MessageOf([&] { EXPECT_LE(Parse(Root, Sample.substr(0, n)), int32(n)); }), "")
			<< "length " << n;
	}
	CParamNode Full;
	Parse(Full, Sample);
	EXPECT_EQ(Shape(Full),
		"(){3DSMAX_ASCIIEXPORT(200) COMMENT(AsciiExport Version  2,00 - Tue Jan 01 12:00:00 2002) "
		"SCENE(){SCENE_FILENAME(Box.max) SCENE_FIRSTFRAME(0)} "
		"GEOMOBJECT(){NODE_NAME(Box01) MESH(){MESH_NUMVERTEX(2) MESH_VERTEX_LIST(){"
		"MESH_VERTEX(0|-1.0000|-1.0000|0.0000) MESH_VERTEX(1|1.0000|-1.0000|0.0000)}}}}");
}

namespace
{
// A plain reading of the token and block rules, one token copy at a time, to compare
// the reader's tree with node by node.
struct CRefNode
{
	std::string m_Name;
	std::vector<std::string> m_lParams;
	std::vector<std::unique_ptr<CRefNode>> m_lChildren;
};

bool IsRefWhite(char _c)
{
	return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32;
}

std::string RefToken(const std::string& _s, size_t& _Pos)
{
	while (_Pos < _s.size() && IsRefWhite(_s[_Pos]))
		_Pos++;
	std::string Token;
	while (_Pos < _s.size() && !IsRefWhite(_s[_Pos]))
	{
		if (_s[_Pos] == '"')
		{
			size_t End = _s.find('"', _Pos + 1);
			if (End == std::string::npos)
				End = _s.size();
			Token = _s.substr(_Pos + 1, End - _Pos - 1);
			_Pos = (End < _s.size()) ? End + 1 : End;
			return Token;
		}
		Token += _s[_Pos++];
	}
	return Token;
}

void RefBlock(CRefNode& _Node, const std::string& _s, size_t& _Pos)
{
	std::unique_ptr<CRefNode> spCurrent;
	while (_Pos < _s.size())
	{
		std::string Token = RefToken(_s, _Pos);
		if (Token == "}")
			break;
		if (Token == "{")
		{
			CRefNode Dropped;
			RefBlock(spCurrent ? *spCurrent : Dropped, _s, _Pos);
		}
		else if (!Token.empty() && Token[0] == '*')
		{
			if (spCurrent)
				_Node.m_lChildren.push_back(std::move(spCurrent));
			spCurrent = std::make_unique<CRefNode>();
			for (char c : Token.substr(1, 1000))
				spCurrent->m_Name += char((c >= 'a' && c <= 'z') ? c - 32 : c);
		}
		else if (spCurrent)
			spCurrent->m_lParams.push_back(Token);
	}
	if (spCurrent)
		_Node.m_lChildren.push_back(std::move(spCurrent));
}

// The first difference between the two trees below _pPath, or empty.
std::string CompareTrees(const CParamNode& _Node, const CRefNode& _Ref, const std::string& _Path)
{
	if (_Node.m_Name.Str() != _Ref.m_Name)
		return _Path + ": name " + _Node.m_Name.Str() + " against " + _Ref.m_Name;
	if (_Node.m_lParams.Len() != int(_Ref.m_lParams.size()))
		return _Path + " " + _Ref.m_Name + ": " + std::to_string(_Node.m_lParams.Len()) + " parameters against " +
			std::to_string(_Ref.m_lParams.size());
	for (size_t i = 0; i < _Ref.m_lParams.size(); i++)
		if (_Node.m_lParams[int(i)].Len() != int(_Ref.m_lParams[i].size()) ||
			std::string(_Node.m_lParams[int(i)].Str()) != _Ref.m_lParams[i])
			return _Path + " " + _Ref.m_Name + ": parameter " + std::to_string(i) + " '" + _Node.m_lParams[int(i)].Str() +
				"' against '" + _Ref.m_lParams[i] + "'";
	if (_Node.m_lChildren.Len() != int(_Ref.m_lChildren.size()))
		return _Path + " " + _Ref.m_Name + ": " + std::to_string(_Node.m_lChildren.Len()) + " children against " +
			std::to_string(_Ref.m_lChildren.size());
	for (size_t i = 0; i < _Ref.m_lChildren.size(); i++)
	{
		std::string Diff = CompareTrees(*_Node.m_lChildren[int(i)], *_Ref.m_lChildren[i], _Path + "/" + std::to_string(i));
		if (!Diff.empty())
			return Diff;
	}
	return "";
}

// A scene of about _nLines exporter lines (vertex, face and texture lines with many
// repeated and many distinct numbers), salted with the reader's odd cases: quoted
// text with blanks, empty quotes, text running into a quote, lower-case keys, values
// before a block's first key, blocks without a key, long names, a backspace as white space.
std::string MixedScene(int _nLines, uint32 _Seed)
{
	std::mt19937 Rand(_Seed);
	auto Pick = [&](int _n) { return int(Rand() % uint32(_n)); };
	const char* const lOdd[] = {"\"a b  c\"", "\"\"", "abc\"def\"", "*mesh_vertex", "{ *IN 1 }", "loose { 2 }",
		"\"x\"\"\"", "-0.0000", "1e-3", "*", "**X", "0:", "\"*Quoted_key\"", "\xA7\xFF", "x\"y z\"w"};
	std::string s = "stray *3DSMAX_ASCIIEXPORT\t200\r\n*GEOMOBJECT {\r\n\tbefore *NODE_NAME \"Mixed one\"\r\n\t*MESH {\r\n";
	char Buf[256];
	int Depth = 2;
	for (int i = 0; i < _nLines; i++)
	{
		switch (Pick(8))
		{
		case 0:
		case 1:
			snprintf(Buf, sizeof(Buf), "\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\r\n", i, (Pick(2000) - 1000) / 8.0,
				Pick(64) * 0.25, (Pick(7) - 3) * 0.5);
			break;
		case 2:
		case 3:
			snprintf(Buf, sizeof(Buf), "\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING %d \t*MESH_MTLID 0\n",
				i, Pick(50000), Pick(50000), Pick(50000), Pick(4));
			break;
		case 4:
			snprintf(Buf, sizeof(Buf), "\t\t*MESH_TFACE %d\t%d\t%d\t%d\n", i, Pick(300), Pick(300), Pick(300));
			break;
		case 5:
			snprintf(Buf, sizeof(Buf), " %s *Key_%d %s\n", lOdd[Pick(15)], Pick(40), lOdd[Pick(15)]);
			break;
		case 6:
			if (Depth < 6 && Pick(2))
			{
				snprintf(Buf, sizeof(Buf), "\t*BLOCK_%d {\n", Pick(9));
				Depth++;
			}
			else if (Depth > 2)
			{
				snprintf(Buf, sizeof(Buf), "}\n");
				Depth--;
			}
			else
				snprintf(Buf, sizeof(Buf), "{ *ANON %d }\n", i);
			break;
		default:
			s += "*" + std::string(size_t(990 + Pick(20)), char('a' + Pick(26))) + " " + std::string(size_t(Pick(40)), 'q') +
				" " + std::to_string(Rand()) + "\bz\n";
			continue;
		}
		s += Buf;
	}
	s += "\t}\r\n}\r\n*MATERIAL_REF 0 ";
	return s;
}
} // namespace

// The reader's tree of a large mixed scene is, node by node, the tree of the plain
// reading of the rules; so are the trees of its cuts at arbitrary points.
TEST(ASEParse, LargeSceneTreeIsThePlainReadingsTree)
{
	for (uint32 Seed : {1u, 2u, 3u})
	{
		const std::string Text = MixedScene(Seed == 1 ? 20000 : 3000, Seed);
		for (size_t Cut : {Text.size(), Text.size() / 3, Text.size() / 2 + 1, Text.size() - 7})
		{
			const std::string Part = Text.substr(0, Cut);
			CParamNode Root;
			EXPECT_EQ(Parse(Root, Part), int32(Part.size()));
			CRefNode Ref;
			size_t Pos = 0;
			RefBlock(Ref, Part, Pos);
			EXPECT_EQ(CompareTrees(Root, Ref, ""), "") << "seed " << Seed << ", cut at " << Cut;
		}
	}
}

TEST_F(ASELogTest, LogDumpGoldenLines)
{
	CParamNode Root;
	Parse(Root, "*A 1 abcdefgh *a_rather_long_key_name_here \"x y\" { *C }");
	Root.LogDump(0);
	std::string Dashes(67, '-');
	std::vector<std::string> Expected = {
		Dashes,
		"ASE_LOGDUMP",
		Dashes,
		std::string(40, ' '),
		"    A" + std::string(35, ' ') + ", 1" + std::string(7, ' ') + ", abcdefgh",
		"    A_RATHER_LONG_KEY_NAME_HERE" + std::string(9, ' ') + ", x y" + std::string(5, ' '),
		"        C" + std::string(31, ' '),
	};
	EXPECT_EQ(m_spLog->m_lLines, Expected);
}

TEST_F(ASELogTest, LogDumpPadsLongNamesAndDeepLevels)
{
	CParamNode Node;
	Node.m_Name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFG";
	Node.m_lParams.Add(CStr(""));
	// Names over 24 characters are not cut, and the 40-column padding includes the indent.
	EXPECT_STREQ(Node.LogDumpLine(0).Str(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFG, ");
	Node.m_Name = "N";
	EXPECT_STREQ(Node.LogDumpLine(5).Str(), (std::string(20, ' ') + "N" + std::string(23, ' ') + ", ").c_str());
	// Without the header, a non-zero depth writes only the node lines.
	Node.LogDump(1);
	ASSERT_EQ(m_spLog->m_lLines.size(), 1u);
	EXPECT_EQ(m_spLog->m_lLines[0], "    N" + std::string(35, ' ') + ", ");
}

TEST_F(ASELogTest, ReadASEFromFile)
{
	NTestSupport::CTempFolder Temp;
	std::string Path = Temp.File("scene.ase");
	std::string Text = "*A 1\r\n*B {\r\n\t*C \"x\"\r\n}\r\n";
	std::ofstream(Path, std::ios::binary) << Text;

	CParamNode Root;
	Root.ReadASE(Path.c_str());
	EXPECT_EQ(Shape(Root), "(){A(1) B(''){C(x)}}");
	std::vector<std::string> Expected = {"ReadASE...", "ReadASE...  " + std::to_string(Text.size()), "ReadASE done. "};
	EXPECT_EQ(m_spLog->m_lLines, Expected);
}

TEST_F(ASELogTest, ReadASEFailures)
{
	NTestSupport::CTempFolder Temp;
	CParamNode Root;
	EXPECT_NE(NTestSupport::MessageOf([&] { Root.ReadASE(Temp.File("missing.ase").c_str()); }), "");

	// A text that starts with a 16-bit text mark is read as bytes, not as 16-bit text.
	std::string Path = Temp.File("marked.ase");
	std::ofstream(Path, std::ios::binary) << "\xFF\xFE*A 1";
	EXPECT_EQ(NTestSupport::MessageOf([&] { Root.ReadASE(Path.c_str()); }), "");
	EXPECT_EQ(Root.m_lChildren.Len(), 0); // the mark runs into the key, which is then a stray value

	std::string Empty = Temp.File("empty.ase");
	std::ofstream(Empty, std::ios::binary) << "";
	CParamNode EmptyRoot;
	EmptyRoot.ReadASE(Empty.c_str());
	EXPECT_EQ(EmptyRoot.m_lChildren.Len(), 0);
}

namespace
{
std::vector<int> g_lASEProgress;

class CASETestProgress : public CReferenceCount, public IProgress
{
public:
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		g_lASEProgress.push_back(int(_Fraction * 1000.0f + 0.5f));
		IProgress::SetProgress(_Fraction, _Arg);
	}
};
} // namespace

TEST_F(ASELogTest, ProgressOncePerBlock)
{
	NTestSupport::CTempFolder Temp;
	std::string Path = Temp.File("p.ase");
	// 20 bytes; the inner blocks start after the braces at 3 and 8, with 16 and 11
	// bytes left.
	std::ofstream(Path, std::ios::binary) << "*A { *B { *C } }    ";

	TPtr<CASETestProgress> spProgress = new CASETestProgress;
	AddProgressHandler(spProgress.Get());
	g_lASEProgress.clear();
	CParamNode Root;
	Root.ReadASE(Path.c_str());
	RemoveProgressHandler(spProgress.Get());
	EXPECT_EQ(g_lASEProgress, (std::vector<int>{0, 200, 450}));
}
