# The patch's story: English corrections over the base story's lines.
Story {
	StoryName = Patch1;
	Languages = {
		kLANG_enUS = { StringTables = ["StringTable/enUS/Patch1"]; };
	};
}
