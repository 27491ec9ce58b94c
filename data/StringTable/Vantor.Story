# The base story: the string tables and voice banks of each language.
# Italian names a voice bank that is not installed, so it is not offered;
# German lists no voice bank and is offered for its texts.
Story {
	StoryName = Vantor;
	Languages = {
		kLANG_enUS = {
			StringTables = ["StringTable/enUS/Vantor"];
			AudioProjects = ["Voice_enUS"];
			LocalizedLanguageCode = LANG001TEXT;
		};
		kLANG_frFR = {
			StringTables = ["StringTable/frFR/Vantor"];
			AudioProjects = ["Voice_frFR"];
			LocalizedLanguageCode = LANG002TEXT;
			VideoSoundIndex = 1;
		};
		kLANG_itIT = {
			StringTables = ["StringTable/itIT/Vantor"];
			AudioProjects = ["Voice_itIT"];
			LocalizedLanguageCode = LANG003TEXT;
		};
		kLANG_deDE = {
			StringTables = ["StringTable/deDE/Vantor"];
			LocalizedLanguageCode = LANG004TEXT;
		};
	};
}
