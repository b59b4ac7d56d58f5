// Reading a source's declarations and included files: the lists and their lookups, the
// replacing of ids, constants over constants, the message levels, the file stack, path
// normalisation, and declarations and states files with their errors and cycles.
#include "AnimGraphCompilerTestSupport.h"

using NAnimGraphCompilerTest::CCompilerTest;
using NAnimGraphCompilerTest::ParseRegistry;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTestSupport::WriteFile;

namespace
{
// Fixture for tests that read sources from disk. Each test gets its own instance, so declarations
// and files left by one test are not seen by another.
class AnimGraphCompilerSource : public CCompilerTest
{
public:
	// Expected messages are built with Path() too, because the compiler reports the full,
	// normalised path of a file and not the name written in the source.
	CTempFolder m_Folder;

	std::string Path(const char* _pName) const { return m_Folder.File(_pName); }
	void Write(const char* _pName, const std::string& _Text) { WriteFile(Path(_pName), _Text); }
};

// The lookups run in two directions. Get...ID goes from a name to its id, with 255 for an unknown
// name. Find... goes from an id to a position in the list, with -1 when no entry has that id.
TEST_F(AnimGraphCompilerSource, DeclarationsFillTheListsInOrder)
{
	DeclareStandard();
	EXPECT_EQ(m_Compiler.GetPropertyID("PROP"), 1u);
	EXPECT_EQ(m_Compiler.GetPropertyID("prop"), 255u); // exact names
	EXPECT_EQ(m_Compiler.GetOperatorID(">="), 3u);
	EXPECT_EQ(m_Compiler.GetEffectID("SOUND"), 4u);
	EXPECT_EQ(m_Compiler.GetStateConstantID("FOO"), 7u);
	EXPECT_EQ(m_Compiler.GetStateConstantID("MISSING"), 255u);
	uint32 Bits = 0;
	EXPECT_TRUE(m_Compiler.GetStateFlag("CROUCHED", Bits));
	EXPECT_EQ(Bits, 4u);
	// A flag's value is a bit mask handed back through the reference, so a missing flag shows in
	// the return value and not as 255.
	EXPECT_FALSE(m_Compiler.GetStateFlag("PRONE", Bits));
	EXPECT_EQ(m_Compiler.FindOperator(2), 2);
	EXPECT_EQ(m_Compiler.FindEffect(5), -1);
	EXPECT_EQ(m_Compiler.FindStateConstant(8), 1);
	// A lookup that finds nothing logs nothing; reporting is left to the caller.
	EXPECT_EQ(Lines(), std::vector<std::string>{});
}

// Ids are unique within a list, names are not. A new name under a used id removes the old entry
// and adds its own at the end.
TEST_F(AnimGraphCompilerSource, AnIdDeclaredAgainTakesTheSlot)
{
	Write("Common.xrg", "*ANIMGRAPH { *DECLARATIONS { *PROPERTIES { *B 3 } *STATECONSTANTS { *Y 5 } } }");
	// The scope supplies the folder that the relative name Common.xrg is resolved against. A.xrg
	// itself is never opened, so it need not exist.
	CXRAGC_FileScope Scope(&m_Compiler, Path("A.xrg").c_str());
	ASSERT_TRUE(Declare("*DECLARATIONS { *PROPERTIES { *A 3 *C 4 *A 3 } *STATECONSTANTS { *X 5 }"
						" *CONSTANTS { *X 1 } *EXTERNAL Common.xrg }"));
	// Only a different name under the same id warns. The second "A 3" inside the first source
	// repeats both name and id and passes silently.
	EXPECT_EQ(Warnings(), (std::vector<std::string>{
							  "(AnimGraphCompiler) Warning: New property 'B' replaces old property 'A' (slot 3)",
							  "(AnimGraphCompiler) Warning: New state constant 'Y' replaces old state constant 'X' (slot 5)",
						  }));
	// A stood before C. With A removed, C moves to position 0 and B follows it, so positions in
	// these lists change while declarations are read.
	ASSERT_EQ(m_Compiler.m_lProperties.Len(), 2);
	EXPECT_STREQ(m_Compiler.m_lProperties[0].m_Name.Str(), "C");
	EXPECT_STREQ(m_Compiler.m_lProperties[1].m_Name.Str(), "B");
	ASSERT_EQ(m_Compiler.m_lStateConstants.Len(), 1);
	EXPECT_STREQ(m_Compiler.m_lStateConstants[0].m_Name.Str(), "Y");
	ASSERT_EQ(m_Compiler.m_lConstants.Len(), 1); // the named constants are untouched
	// A name declared again under another id: both stay, the first is found.
	ASSERT_TRUE(Declare("*DECLARATIONS { *EFFECTS { *E 1 *E 2 } }"));
	EXPECT_EQ(m_Compiler.m_lEffects.Len(), 2);
	EXPECT_EQ(m_Compiler.GetEffectID("E"), 1u);
}

// 255 is what the lookups return for "not found", which leaves 254 as the highest id a declaration
// may use.
TEST_F(AnimGraphCompilerSource, IdsFitInEightBits)
{
	ASSERT_TRUE(Declare("*DECLARATIONS { *PROPERTIES { *P 254 } }"));
	struct CCase
	{
		const char* m_pKey;
		const char* m_pLine;
	};
	// The check has to see the full number: cut to eight bits, 256 would pass as 0. The message
	// prints the value in decimal, so 0x100 is reported as 256.
	const CCase lCases[] = {
		{"*PROPERTIES { *Q 255 }", "The id 255 of property 'Q' is out of range (0-254)."},
		{"*OPERATORS { *\">\" 256 }", "The id 256 of operator '>' is out of range (0-254)."},
		{"*EFFECTS { *E -1 }", "The id -1 of effect 'E' is out of range (0-254)."},
		{"*STATECONSTANTS { *C 0x100 }", "The id 256 of state constant 'C' is out of range (0-254)."},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pKey);
		m_Log.Clear();
		EXPECT_FALSE(Declare(std::string("*DECLARATIONS { ") + Case.m_pKey + " }"));
		EXPECT_EQ(Lines(), std::vector<std::string>{std::string("(AnimGraphCompiler) ERROR: ") + Case.m_pLine});
	}
	// The one entry is P from the first source. The refused declarations added nothing, and a
	// failed read does not remove what was declared earlier.
	EXPECT_EQ(m_Compiler.m_lProperties.Len() + m_Compiler.m_lOperators.Len() + m_Compiler.m_lEffects.Len() +
				  m_Compiler.m_lStateConstants.Len(),
		1);
}

// A constant's text is evaluated when it is read. The second K uses the first, 2 * 3 = 6, and
// replaces it, so L becomes 6 + 0.5 = 6.5. K remains an unsigned integer, while L is read as a
// float.
TEST_F(AnimGraphCompilerSource, ConstantsSeeTheConstantsBeforeThem)
{
	ASSERT_TRUE(Declare("*DECLARATIONS { *CONSTANTS { *K 2 *K \"K * 3\" *L \"K + 0.5\" } }"));
	CXRAG_TypedValue Value;
	ASSERT_TRUE(m_Compiler.GetConstant("K", Value));
	EXPECT_EQ(Value.m_Type, XRAG_TYPEDVALUE_UINT32);
	EXPECT_EQ(Value.m_Value, 6u);
	ASSERT_TRUE(m_Compiler.GetConstant("L", Value));
	EXPECT_EQ(Value.ToFloat(), 6.5f);

	m_Log.Clear();
	// The failing CONSTANTS key comes before PROPERTIES on purpose: P would be declared if reading
	// went on after the error.
	EXPECT_FALSE(Declare("*DECLARATIONS { *CONSTANTS { *M \"Q + 1\" } *PROPERTIES { *P 1 } }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{
						   "(AnimGraphCompiler) ERROR: Undefined/Invalid constant 'Q' (DECLARATIONS . CONSTANTS)."});
	EXPECT_EQ(m_Compiler.GetPropertyID("P"), 255u); // reading stopped
}

// The name asked for is cut the same way as the stored one, so all 300 characters and the first
// 251 both find the entry. With 250 characters it is a different name.
TEST_F(AnimGraphCompilerSource, NamesAreCutTo251Characters)
{
	const std::string Long(300, 'N');
	ASSERT_TRUE(Declare("*DECLARATIONS { *PROPERTIES { *" + Long + " 1 } *CONSTANTS { *" + Long + " 4 } }"));
	EXPECT_EQ(m_Compiler.m_lProperties[0].m_Name.Len(), 251);
	EXPECT_EQ(m_Compiler.GetPropertyID(Long.c_str()), 1u);
	EXPECT_EQ(m_Compiler.GetPropertyID(Long.substr(0, 251).c_str()), 1u);
	EXPECT_EQ(m_Compiler.GetPropertyID(Long.substr(0, 250).c_str()), 255u);
	// In expressions too: a symbol that differs only past character 251 is the same name.
	CXRAG_TypedValue Value;
	EXPECT_TRUE(m_Compiler.Evaluate((Long.substr(0, 251) + "XYZ").c_str(), Value, nullptr, "loc"));
	EXPECT_EQ(Value.m_Value, 4u);
}

TEST_F(AnimGraphCompilerSource, DeclarationKeyErrors)
{
	CXRAGC_FileScope Scope(&m_Compiler, Path("A.xrg").c_str());
	// A missing file named by the value is reported, and the children are still read.
	EXPECT_TRUE(Declare("*DECLARATIONS Missing.xrg { *PROPERTIES { *P 1 } *BOGUS 1 }"));
	// The order shows that the file named by the key's value is tried before the key's own
	// children. An unknown keyword is only a warning and does not fail the key.
	EXPECT_EQ(Lines(), (std::vector<std::string>{
						   "(AnimGraphCompiler) ERROR: Declarations file '" + Path("Missing.xrg") + "' can't be found.",
						   "(AnimGraphCompiler) Warning: Unrecognized keyword 'BOGUS' (DECLARATIONS).",
					   }));
	EXPECT_EQ(m_Compiler.GetPropertyID("P"), 1u);
	// A missing EXTERNAL fails the key.
	EXPECT_FALSE(Declare("*DECLARATIONS { *EXTERNAL Missing.xrg }"));
	// An exception while the children are read.
	m_Log.Clear();
	// NormalizePath raises when ".." climbs above the root. The ten steps up must outnumber the
	// folders in the temporary path, or this would be an ordinary missing file. The exception ends
	// as one error line and a false result.
	EXPECT_FALSE(Declare("*DECLARATIONS { *EXTERNAL ..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x.xrg }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: Declaration parsing failed."});
}

TEST_F(AnimGraphCompilerSource, MessageLevelsAndTheFileStack)
{
	m_Compiler.LogError("e");
	m_Compiler.LogWarning("w");
	m_Compiler.LogNote("n");
	m_Compiler.LogMessage("m");
	EXPECT_EQ(Lines(), (std::vector<std::string>{"(AnimGraphCompiler) ERROR: e", "(AnimGraphCompiler) Warning: w",
						   "(AnimGraphCompiler) Note: n", "(AnimGraphCompiler) m"}));

	// With no file on the stack both calls return an empty string instead of failing, so they can
	// be used before any file is opened.
	EXPECT_STREQ(m_Compiler.GetCurrentFile().Str(), "");
	EXPECT_STREQ(m_Compiler.GetCurrentPath().Str(), "");
	{
		// A scope puts its file on the stack for its own lifetime, and the innermost one is
		// current. The path keeps its trailing separator and the separators it was given; nothing
		// is normalised here.
		CXRAGC_FileScope Outer(&m_Compiler, "/data/Src/A.xrg");
		{
			CXRAGC_FileScope Inner(&m_Compiler, "C:\\Data\\B.xrg");
			EXPECT_STREQ(m_Compiler.GetCurrentFile().Str(), "C:\\Data\\B.xrg");
			EXPECT_STREQ(m_Compiler.GetCurrentPath().Str(), "C:\\Data\\");
		}
		EXPECT_STREQ(m_Compiler.GetCurrentPath().Str(), "/data/Src/");
		// Inner is gone by now, so Bare lies directly on Outer. A name without a folder gives an
		// empty path and does not fall back to Outer's.
		CXRAGC_FileScope Bare(&m_Compiler, "Bare.xrg");
		EXPECT_STREQ(m_Compiler.GetCurrentPath().Str(), "");
	}
	EXPECT_EQ(m_Compiler.m_lFileStack.Len(), 0);
}

// Backslashes become slashes, and each ".." takes away the segment before it. "." and empty
// segments are kept as they are.
TEST_F(AnimGraphCompilerSource, NormalizePath)
{
	struct CCase
	{
		const char* m_pPath;
		const char* m_pResult; // null: raises
	};
	// In "a/b/../.." the two steps up remove b and then a, leaving an empty path. "a/../.." has
	// nothing left for its second step and raises, as does "/..", since the root cannot be
	// removed.
	const CCase lCases[] = {
		{"/data/Src/..\\Common\\Decl.xrg", "/data/Common/Decl.xrg"},
		{"/data/Src/../Common/Decl.xrg", "/data/Common/Decl.xrg"},
		{"\\data\\Src\\..\\Common/Decl.xrg", "/data/Common/Decl.xrg"},
		{"C:\\Data\\Src\\..\\Out\\Graph.xag", "C:/Data/Out/Graph.xag"},
		{"a/./b", "a/./b"},
		{"a//b", "a//b"},
		{"a/b/", "a/b/"},
		{"a/b/../..", ""},
		{"rel/x", "rel/x"},
		{"", ""},
		{"/", "/"},
		{"/..", nullptr},
		{"a/../..", nullptr},
		{"..", nullptr},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pPath);
		if (Case.m_pResult)
			EXPECT_STREQ(CXRAG_Compiler::NormalizePath(Case.m_pPath).Str(), Case.m_pResult);
		else
			EXPECT_NE(MessageOf([&] { CXRAG_Compiler::NormalizePath(Case.m_pPath); }), "");
	}
}

TEST_F(AnimGraphCompilerSource, IncludedStatesFiles)
{
	DeclareStandard();
	Write("Src/A.xrg", "");
	Write("Common/States.xrg", "*ANIMGRAPH { *NAME X *STATES IGNORED { *S2 { } *S3 { } } }");
	Write("Common/NoStates.xrg", "*ANIMGRAPH { *NAME X }");
	Write("Common/Other.xrg", "*OTHER { *STATES { *S9 { } } }");
	Write("Common/Empty.xrg", "");
	Write("Common/Bad.xrg", "*ANIMGRAPH { *STATES { *S5 a/b } }"); // a slash outside quotes
	CXRAGC_FileScope Scope(&m_Compiler, Path("Src/A.xrg").c_str());

	// EXTERNAL reads the other file's states at the point where it stands, so S2 and S3 land
	// between S1 and S4. The relative name starts from Src, the folder of the current file.
	ASSERT_TRUE(States("*STATES Start { *S1 { } *EXTERNAL ..\\Common\\States.xrg *S4 { } }"));
	ASSERT_EQ(m_Compiler.m_lpStates.Len(), 4);
	const char* lpNames[] = {"S1", "S2", "S3", "S4"};
	for (int i = 0; i < 4; i++)
		EXPECT_STREQ(State(i).m_Name.Str(), lpNames[i]);
	// The start state is stored in upper case, although the source writes "Start".
	EXPECT_STREQ(m_Compiler.m_StartState.Str(), "START"); // an included file's value is ignored
	EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) Note: States file '" + Path("Common/States.xrg") +
												"' successfully included (from '" + Path("Src/A.xrg") + "')."});

	struct CCase
	{
		const char* m_pFile;
		bool m_bOk;
		std::string m_Line;
	};
	// A file that is an ANIMGRAPH without states is accepted with a warning. Bad.xrg exists but
	// cannot be parsed, and that gives the same message as a missing file.
	const CCase lCases[] = {
		{"NoStates.xrg", true, "Warning: States file '%s' is an AnimGraph, but with no states."},
		{"Other.xrg", false, "ERROR: States file '%s' is not an AnimGraph."},
		{"Empty.xrg", false, "ERROR: States file '%s' is not an AnimGraph."},
		{"Missing.xrg", false, "ERROR: States file '%s' can't be found."},
		{"Bad.xrg", false, "ERROR: States file '%s' can't be found."},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pFile);
		m_Log.Clear();
		EXPECT_EQ(m_Compiler.IncludeStatesFile(CStr("../Common/") + Case.m_pFile), Case.m_bOk);
		std::string Line = Case.m_Line;
		Line.replace(Line.find("%s"), 2, Path("Common/") + Case.m_pFile);
		EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) " + Line});
	}
	// Only the test's own scope is left: includes that fail must leave the stack as they found it,
	// or later relative names would resolve against the wrong folder.
	EXPECT_EQ(m_Compiler.m_lFileStack.Len(), 1);
}

// As with states files, a graph lacking the wanted key is a warning and still succeeds, while a
// file with another root key fails.
TEST_F(AnimGraphCompilerSource, IncludedDeclarationsFilesInBothWordings)
{
	Write("D.xrg", "*ANIMGRAPH { *STATES { *S { } } *DECLARATIONS { *PROPERTIES { *P 1 } } }");
	Write("NoDecl.xrg", "*ANIMGRAPH { *STATES { } }");
	Write("NotAG.xrg", "*GRAPH { }");
	CXRAGC_FileScope Scope(&m_Compiler, Path("A.xrg").c_str());
	EXPECT_TRUE(m_Compiler.IncludeDeclarationsFile("D.xrg"));
	EXPECT_TRUE(m_Compiler.IncludeDeclarationsFile("NoDecl.xrg"));
	EXPECT_FALSE(m_Compiler.IncludeDeclarationsFile("NotAG.xrg"));
	EXPECT_EQ(Lines(), (std::vector<std::string>{
						   "(AnimGraphCompiler) Note: Declarations file '" + Path("D.xrg") +
							   "' successfully included (from '" + Path("A.xrg") + "').",
						   "(AnimGraphCompiler) Warning: Declarations file '" + Path("NoDecl.xrg") +
							   "' is an AnimGraph, but with no declarations.",
						   "(AnimGraphCompiler) ERROR: Declarations file '" + Path("NotAG.xrg") + "' is not an AnimGraph.",
					   }));
	EXPECT_EQ(m_Compiler.GetPropertyID("P"), 1u);
	EXPECT_EQ(m_Compiler.m_lpStates.Len(), 0); // only DECLARATIONS keys are read
}

// A cycle is found by comparing a file with those still being read, so including one file twice in
// a row is a different matter from including it within itself.
TEST_F(AnimGraphCompilerSource, CyclesStopNamingTheFile)
{
	Write("Self.xrg", "*ANIMGRAPH { *STATES { *EXTERNAL Self.xrg } }");
	Write("Ping.xrg", "*ANIMGRAPH { *STATES { *P1 { } *EXTERNAL \"sub/../Pong.xrg\" } }");
	// Ping and Pong name each other by detours, here up and back down through the temporary
	// folder's own name. The cycle is recognised only because paths are normalised before they are
	// compared.
	Write("Pong.xrg", "*ANIMGRAPH { *STATES { *EXTERNAL \"../" + m_Folder.m_Path.substr(m_Folder.m_Path.rfind('/') + 1) +
						  "/Ping.xrg\" } }");
	Write("DSelf.xrg", "*ANIMGRAPH { *DECLARATIONS DSelf.xrg { *PROPERTIES { *P 1 } } }");
	CXRAGC_FileScope Scope(&m_Compiler, Path("A.xrg").c_str());

	EXPECT_FALSE(m_Compiler.IncludeStatesFile("Self.xrg"));
	EXPECT_TRUE(Has("(AnimGraphCompiler) ERROR: Cyclic inclusion of state file '" + Path("Self.xrg") + "'."));
	m_Log.Clear();
	EXPECT_FALSE(m_Compiler.IncludeStatesFile("Ping.xrg"));
	// Only the first error is checked, since the enclosing includes may add their own as the
	// failure passes back. It names Ping, the file whose second opening closes the circle.
	EXPECT_EQ(Errors().front(), "(AnimGraphCompiler) ERROR: Cyclic inclusion of state file '" + Path("Ping.xrg") + "'.");
	EXPECT_EQ(m_Compiler.m_lFileStack.Len(), 1);

	// A declarations file naming itself: the cycle is reported, the rest of it read.
	m_Log.Clear();
	// The value of a DECLARATIONS key names a file to include. Its failure is logged but does not
	// fail the key, unlike a failing EXTERNAL child.
	EXPECT_TRUE(m_Compiler.IncludeDeclarationsFile("DSelf.xrg"));
	EXPECT_EQ(Errors(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: Cyclic inclusion of declarations file '" +
												 Path("DSelf.xrg") + "'."});
	EXPECT_EQ(m_Compiler.GetPropertyID("P"), 1u);
}

// The changes reach lists at different depths: the state's own, and those inside an action and an
// effect instance. A copy sharing storage at one of these levels would alter the original.
TEST_F(AnimGraphCompilerSource, CopiedRecordsShareNothing)
{
	DeclareStandard();
	ASSERT_TRUE(States("*STATES { *S { *INHERIT A *ACTIONS { *ACTION1 { *EFFECTS { *SOUND(1) }"
					   " *CONDITIONSET { *PROP } } } } }"));
	CXRAGC_State Copy = State(0);
	Copy.m_lActions[0].m_liConditions.Add(9);
	Copy.m_lInherit[0] = "B";
	Copy.m_lEffectInstances[0].m_lParams.Add(1.0f);
	Copy.m_lActions.Add(CXRAGC_Action());
	const CXRAGC_State& S = State(0);
	EXPECT_EQ(S.m_lActions.Len(), 1);
	EXPECT_EQ(S.m_lActions[0].m_liConditions.Len(), 1);
	EXPECT_STREQ(S.m_lInherit[0].Str(), "A");
	// Reading SOUND(1) leaves m_lParams empty, so a value found here could only have come through
	// the copy.
	EXPECT_EQ(S.m_lEffectInstances[0].m_lParams.Len(), 0);
	// Assignment has to replace the contents: Copy held two actions and ends with the one from S.
	Copy = S;
	EXPECT_EQ(Copy.m_lActions.Len(), 1);
}

// Flags and named constants survive a release, so a caller that reuses the compiler for unrelated
// declarations has to clear them itself.
TEST_F(AnimGraphCompilerSource, ReleaseSourceKeepsTheOtherLists)
{
	DeclareStandard();
	ASSERT_TRUE(States("*STATES { *S { } }"));
	m_Compiler.ReleaseSource();
	EXPECT_EQ(m_Compiler.m_lProperties.Len() + m_Compiler.m_lOperators.Len() + m_Compiler.m_lEffects.Len() +
				  m_Compiler.m_lpStates.Len(),
		0);
	EXPECT_EQ(m_Compiler.m_lStateFlags.Len(), 3);
	EXPECT_EQ(m_Compiler.m_lConstants.Len(), 1);

	// The id is not range checked here, only cut to its low eight bits: 0x1FF becomes 0xFF. The
	// range is enforced earlier, when a declaration is read.
	CXRAG_ExportedName Name = CXRAG_Compiler::MakeExportedName(std::string(300, 'E').c_str(), 0x1FF);
	EXPECT_EQ(Name.m_Name.Len(), 251);
	EXPECT_EQ(Name.m_ID, 0xFF);
	EXPECT_EQ(Name.m_Reserved, 255);
	EXPECT_EQ(Name.m_iReserved, -1);
}
} // namespace
